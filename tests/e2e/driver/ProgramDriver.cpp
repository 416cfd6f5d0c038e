// Drives the real program from an end-to-end test. Qt loads it as a generic plugin when the
// program starts with QT_QPA_GENERIC_PLUGINS=quorvel-e2e-driver (and QT_PLUGIN_PATH pointing at
// this plugin's folder); the program itself knows nothing of it. It listens on the local socket
// named by $QUORVEL_E2E_DRIVER and answers one JSON request per line:
//   {"op":"find","name":N}                      -> {"found","visible","enabled"}
//   {"op":"get","name":N,"path":"a.b"}          -> {"value"}
//   {"op":"set","name":N,"path":"a.b","value":V}
//   {"op":"call","name":N,"path":"a","method":M,"args":[...]} -> {"value"}
//   {"op":"click","name":N} / {"op":"doubleClick","name":N}
//   {"op":"type","name":N,"text":T} / {"op":"key","key":K} (K: Tab, Backtab, Escape, Space,
//                                                            Return)
//   {"op":"focus"}                              -> {"name","ring","scene":[x,y,w,h]} of the
//                                                  item holding the keyboard
//   {"op":"names","prefix":P}                   -> {"names":[...]} of visible items
//   {"op":"grab","file":F} / {"op":"quit"}
// Objects are found by objectName ("row/button": the button inside the row); a visible one
// wins over hidden ones of the same name. In place of "name", "singleton":T names the
// program's instance of the singleton T of its QML module (for get, set and call).
#include <QGenericPlugin>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMetaMethod>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace {

QQuickWindow* mainWindow() {
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (auto* quick = qobject_cast<QQuickWindow*>(w); quick && quick->isVisible())
            return quick;
    return nullptr;
}

void collect(QQuickItem* item, const QString& name, QList<QObject*>& out) {
    if (item->objectName() == name)
        out << item;
    for (QQuickItem* child : item->childItems())
        collect(child, name, out);
}

QObject* findIn(QObject* scope, QQuickItem* visualScope, const QString& name) {
    QList<QObject*> found = scope->findChildren<QObject*>(name);
    if (visualScope)
        collect(visualScope, name, found);
    for (QObject* o : found)
        if (auto* item = qobject_cast<QQuickItem*>(o); item && item->isVisible())
            return o;
    return found.value(0);
}

// "row/button" is the button inside the row: names repeat from one card or row to the next.
QObject* findObject(const QString& name) {
    QQuickWindow* window = mainWindow();
    if (!window)
        return nullptr;
    QObject* scope = window;
    QQuickItem* visualScope = window->contentItem();
    for (const QString& part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        QObject* next = findIn(scope, visualScope, part);
        if (!next)
            return nullptr;
        scope = next;
        visualScope = qobject_cast<QQuickItem*>(next);
    }
    return scope == window ? nullptr : scope;
}

// The window's engine's instance of the singleton `type` of the program's module, or null.
QObject* singletonNamed(QQuickWindow* window, const QString& type) {
    QQmlEngine* engine = qmlEngine(window);
    const int id = qmlTypeId("Quorvel", 1, 0, type.toUtf8().constData());
    return engine && id >= 0 ? engine->singletonInstance<QObject*>(id) : nullptr;
}

void collectNames(QQuickItem* item, const QString& prefix, QStringList& out) {
    if (item->isVisible() && item->objectName().startsWith(prefix) &&
        !out.contains(item->objectName()))
        out << item->objectName();
    for (QQuickItem* child : item->childItems())
        collectNames(child, prefix, out);
}

QJsonValue toJson(const QVariant& value) {
    if (auto* object = value.value<QObject*>())
        return QJsonObject{{QStringLiteral("object"), object->objectName()}};
    if (value.metaType() == QMetaType::fromType<QUrl>())
        return value.toUrl().toString();
    return QJsonValue::fromVariant(value);
}

// The object at the end of a dotted property path ("viewModel.player"), or the object itself.
QObject* walk(QObject* object, const QStringList& parts) {
    for (const QString& part : parts) {
        if (!object)
            return nullptr;
        object = object->property(part.toUtf8()).value<QObject*>();
    }
    return object;
}

class ProgramDriver : public QObject {
public:
    explicit ProgramDriver(const QString& socketName) {
        QLocalServer::removeServer(socketName);
        m_server.setSocketOptions(QLocalServer::UserAccessOption);
        if (!m_server.listen(socketName))
            qWarning("e2e driver: cannot listen on %s", qPrintable(socketName));
        connect(&m_server, &QLocalServer::newConnection, this, [this]() {
            while (QLocalSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QLocalSocket::readyRead, this, [this, socket]() {
                    while (socket->canReadLine()) {
                        const QJsonObject request =
                            QJsonDocument::fromJson(socket->readLine()).object();
                        QJsonObject answer = handle(request);
                        socket->write(QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n');
                        socket->flush();
                    }
                });
                connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

private:
    static QJsonObject fail(const QString& why) {
        return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), why}};
    }

    QJsonObject handle(const QJsonObject& r) {
        const QString op = r.value(QLatin1String("op")).toString();
        const QString name = r.value(QLatin1String("name")).toString();
        QJsonObject ok{{QStringLiteral("ok"), true}};
        QQuickWindow* window = mainWindow();
        if (op == QLatin1String("quit")) {
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            return ok;
        }
        if (!window)
            return fail(QStringLiteral("no window"));
        if (op == QLatin1String("names")) {
            QStringList names;
            collectNames(window->contentItem(), r.value(QLatin1String("prefix")).toString(),
                         names);
            ok.insert(QStringLiteral("names"), QJsonArray::fromStringList(names));
            return ok;
        }
        if (op == QLatin1String("key")) {
            const QString key = r.value(QLatin1String("key")).toString();
            // Keys go to the active window, as the desktop gives them to the one the student
            // is using (under a bare X server nothing activates it).
            if (!window->isActive()) {
                window->requestActivate();
                if (!QTest::qWaitForWindowActive(window, 2000))
                    return fail(QStringLiteral("the window does not take the keyboard"));
            }
            if (key == QLatin1String("Backtab")) {
                QTest::keyClick(window, Qt::Key_Backtab, Qt::ShiftModifier);
                return ok;
            }
            const Qt::Key code = key == QLatin1String("Tab")      ? Qt::Key_Tab
                                 : key == QLatin1String("Escape") ? Qt::Key_Escape
                                 : key == QLatin1String("Space")  ? Qt::Key_Space
                                                                  : Qt::Key_Return;
            QTest::keyClick(window, code);
            return ok;
        }
        if (op == QLatin1String("focus")) {
            // The item with the keyboard, named by itself or by its nearest named ancestor;
            // "ring": whether a focus ring drawn for it shows (its own, or its field box's).
            QQuickItem* item = window->activeFocusItem();
            QString focusName;
            for (QQuickItem* it = item; it && focusName.isEmpty(); it = it->parentItem())
                focusName = it->objectName();
            bool ring = false;
            if (item) {
                for (auto* child : item->findChildren<QQuickItem*>(QStringLiteral("focusRing")))
                    ring = ring || child->isVisible();
                for (QQuickItem* it = item->parentItem(); it && !ring; it = it->parentItem())
                    ring = it->property("highlighted").toBool();
            }
            const QRectF r = item ? item->mapRectToScene(QRectF(0, 0, item->width(),
                                                                 item->height()))
                                  : QRectF();
            ok.insert(QStringLiteral("name"), focusName);
            ok.insert(QStringLiteral("ring"), ring);
            ok.insert(QStringLiteral("scene"), QJsonArray{r.x(), r.y(), r.width(), r.height()});
            return ok;
        }
        if (op == QLatin1String("grab")) {
            if (!window->grabWindow().save(r.value(QLatin1String("file")).toString()))
                return fail(QStringLiteral("grab not saved"));
            return ok;
        }

        const QString singleton = r.value(QLatin1String("singleton")).toString();
        QObject* object =
            singleton.isEmpty() ? findObject(name) : singletonNamed(window, singleton);
        if (op == QLatin1String("find")) {
            auto* item = qobject_cast<QQuickItem*>(object);
            ok.insert(QStringLiteral("found"), object != nullptr);
            ok.insert(QStringLiteral("visible"), item ? item->isVisible() : object != nullptr);
            ok.insert(QStringLiteral("enabled"), item ? item->isEnabled() : object != nullptr);
            return ok;
        }
        if (!object)
            return fail(QStringLiteral("no object named ") +
                        (singleton.isEmpty() ? name : singleton));
        QStringList path = r.value(QLatin1String("path")).toString().split(
            QLatin1Char('.'), Qt::SkipEmptyParts);

        if (op == QLatin1String("get") || op == QLatin1String("set")) {
            if (path.isEmpty())
                return fail(QStringLiteral("no property"));
            const QString last = path.takeLast();
            QObject* owner = walk(object, path);
            if (!owner)
                return fail(QStringLiteral("path does not lead to an object"));
            if (op == QLatin1String("set")) {
                if (!owner->setProperty(last.toUtf8(),
                                        r.value(QLatin1String("value")).toVariant()))
                    return fail(QStringLiteral("property not written: ") + last);
                return ok;
            }
            ok.insert(QStringLiteral("value"), toJson(owner->property(last.toUtf8())));
            return ok;
        }
        if (op == QLatin1String("call"))
            return call(walk(object, path), r.value(QLatin1String("method")).toString(),
                        r.value(QLatin1String("args")).toArray().toVariantList());

        auto* item = qobject_cast<QQuickItem*>(object);
        if (!item)
            return fail(name + QStringLiteral(" is no item"));
        if (!item->isVisible())
            return fail(name + QStringLiteral(" is not visible"));
        const QPoint centre =
            item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        if (op == QLatin1String("click")) {
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre);
            return ok;
        }
        if (op == QLatin1String("doubleClick")) {
            QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, centre);
            return ok;
        }
        if (op == QLatin1String("type")) {
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre);
            // One key per character, carrying its text as a keyboard layout would.
            for (const QChar ch : r.value(QLatin1String("text")).toString()) {
                const Qt::Key code = ch.unicode() < 128 ? Qt::Key(ch.toUpper().unicode())
                                                        : Qt::Key_unknown;
                QTest::sendKeyEvent(QTest::Press, window, code, QString(ch), Qt::NoModifier);
                QTest::sendKeyEvent(QTest::Release, window, code, QString(ch), Qt::NoModifier);
            }
            return ok;
        }
        return fail(QStringLiteral("unknown op ") + op);
    }

    // Calls a slot, invokable or QML function by name with the arguments converted to its
    // parameter types; answers its result when it has one.
    static QJsonObject call(QObject* target, const QString& method, QVariantList args) {
        if (!target)
            return fail(QStringLiteral("path does not lead to an object"));
        const QMetaObject* meta = target->metaObject();
        for (int i = 0; i < meta->methodCount(); ++i) {
            const QMetaMethod m = meta->method(i);
            if (QString::fromLatin1(m.name()) != method || m.parameterCount() != args.size())
                continue;
            QGenericArgument a[3];
            if (args.size() > 3)
                return fail(QStringLiteral("too many arguments"));
            for (int p = 0; p < args.size(); ++p) {
                const QMetaType type = m.parameterMetaType(p);
                if (type != QMetaType::fromType<QVariant>() && !args[p].convert(type))
                    return fail(QStringLiteral("argument %1 does not convert").arg(p));
                // The type's own name lives as long as the type; parameterTypeName's copy
                // would be gone before the call.
                a[p] = type == QMetaType::fromType<QVariant>()
                           ? QGenericArgument("QVariant", &args[p])
                           : QGenericArgument(type.name(), args[p].constData());
            }
            QVariant result;
            bool invoked = false;
            if (m.returnMetaType() == QMetaType::fromType<void>() ||
                !m.returnMetaType().isValid()) {
                invoked = m.invoke(target, Qt::DirectConnection, a[0], a[1], a[2]);
            } else {
                result = QVariant(m.returnMetaType());
                invoked = m.invoke(target, Qt::DirectConnection,
                                   QGenericReturnArgument(m.typeName(), result.data()), a[0],
                                   a[1], a[2]);
            }
            if (!invoked)
                return fail(QStringLiteral("call failed: ") + method);
            return QJsonObject{{QStringLiteral("ok"), true},
                               {QStringLiteral("value"), toJson(result)}};
        }
        return fail(QStringLiteral("no method ") + method);
    }

    QLocalServer m_server;
};

} // namespace

class ProgramDriverPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "driver.json")
public:
    QObject* create(const QString& key, const QString&) override {
        if (key.compare(QLatin1String("quorvel-e2e-driver"), Qt::CaseInsensitive) != 0)
            return nullptr;
        const QString socket = qEnvironmentVariable("QUORVEL_E2E_DRIVER");
        return socket.isEmpty() ? nullptr : new ProgramDriver(socket);
    }
};

#include "ProgramDriver.moc"
