#include "StandinServer.h"

#include <QCoreApplication>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    StandinServer server;
    if (!server.listen(0))
        return 1;
    return QCoreApplication::exec();
}
