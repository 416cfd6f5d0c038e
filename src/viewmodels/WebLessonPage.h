#pragma once

#include <QString>
#include <QUrl>

// The page a web lesson plays in: one iframe stretched over the window, whose source is the
// lesson's address; the user script that stretches the hosted player in every frame of it; and
// the script that takes the page in or out of full screen.
namespace WebLessonPage {

// The wrapper page around the iframe (the source escaped for the attribute).
QString html(const QUrl& url);
// The user script, run at document end in every frame.
QString userScript();
// The script the page runs to enter (or leave) full screen.
QString fullScreenScript(bool enter);

} // namespace WebLessonPage
