#include "viewmodels/WebLessonPage.h"

namespace {

// In every frame: the page, its frames, the videos and the player boxes stretched over the
// window, the picture fitted, captions hidden. Only the window's own page is painted black:
// players lay control bars, overlays and badges after their video, and every one of those is
// stretched over the whole window too, so a painted one would hide the picture. Frames and
// their documents stay see-through and show the black page beneath.
const char* const kUserScript =
    "(function() {\n"
    "    const injectStyle = function() {\n"
    "        if (!document.head) return;\n"
    "        let style = document.getElementById('quorvel-full-stretch');\n"
    "        if (!style) {\n"
    "            style = document.createElement('style');\n"
    "            style.id = 'quorvel-full-stretch';\n"
    "            document.head.appendChild(style);\n"
    "        }\n"
    "        const page = window.self === window.top ? '#000' : 'transparent';\n"
    "        style.innerHTML = `\n"
    "            * {\n"
    "                max-width: none !important;\n"
    "                max-height: none !important;\n"
    "                box-sizing: border-box !important;\n"
    "            }\n"
    "            html, body, iframe, video, .video-js, div, section, main, [class*=\"player\"], [id*=\"player\"] {\n"
    "                width: 100vw !important;\n"
    "                height: 100vh !important;\n"
    "                max-width: 100vw !important;\n"
    "                max-height: 100vh !important;\n"
    "                margin: 0 !important;\n"
    "                padding: 0 !important;\n"
    "                position: absolute !important;\n"
    "                top: 0 !important;\n"
    "                left: 0 !important;\n"
    "                right: 0 !important;\n"
    "                bottom: 0 !important;\n"
    "                object-fit: contain !important;\n"
    "                background: transparent !important;\n"
    "            }\n"
    "            html, body { background: ${page} !important; }\n"
    "            ::cue { display: none !important; }\n"
    "            .vjs-text-track-display { display: none !important; }\n"
    "        `;\n"
    "        \n"
    "        const videos = document.querySelectorAll('video');\n"
    "        videos.forEach(v => {\n"
    "            v.style.width = '100vw';\n"
    "            v.style.height = '100vh';\n"
    "            v.style.objectFit = 'contain';\n"
    "            if (v.textTracks) {\n"
    "                for (let i = 0; i < v.textTracks.length; i++) {\n"
    "                    v.textTracks[i].mode = 'disabled';\n"
    "                }\n"
    "            }\n"
    "        });\n"
    "    };\n"
    "    \n"
    "    if (document.readyState === 'loading') {\n"
    "        window.addEventListener('DOMContentLoaded', injectStyle);\n"
    "    } else {\n"
    "        injectStyle();\n"
    "    }\n"
    "    window.addEventListener('resize', injectStyle);\n"
    "})();"
    ;

const char* const kPageOpening =
    "<!DOCTYPE html>\n"
    "<html>\n"
    "<head>\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0, maximum-scale=1.0, "
    "user-scalable=no\">\n"
    "<style>\n"
    "    * { margin:0; padding:0; box-sizing:border-box; max-width:none !important; "
    "max-height:none !important; }\n"
    "    html, body { width:100vw; height:100vh; background:#000; overflow:hidden; }\n"
    "    iframe { width:100vw !important; height:100vh !important; border:none; "
    "position:absolute; top:0; left:0; }\n"
    "</style>\n"
    "</head>\n"
    "<body>\n"
    "    <iframe src=\"";

const char* const kPageClosing =
    "\" allow=\"autoplay; fullscreen; encrypted-media\" allowfullscreen></iframe>\n"
    "</body>\n"
    "</html>";

} // namespace

namespace WebLessonPage {

QString html(const QUrl& url) {
    // The fully encoded form has no raw quote or angle bracket; "&" and the rest are escaped
    // for the attribute so no link can add markup to the page.
    QString source = QString::fromUtf8(url.toEncoded(QUrl::FullyEncoded));
    source.replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('"'), QLatin1String("&quot;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"))
        .replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return QString::fromUtf8(kPageOpening) + source + QString::fromUtf8(kPageClosing);
}

QString userScript() {
    return QString::fromUtf8(kUserScript);
}

QString fullScreenScript(bool enter) {
    if (enter)
        return QStringLiteral(
            "(document.querySelector('video') || document.body).webkitRequestFullscreen();");
    return QStringLiteral("if (document.fullscreenElement) document.exitFullscreen();");
}

} // namespace WebLessonPage
