#pragma once

#include "flow/screen_snapshot.h"
#include "support/scripted_server.h"

#include <QList>
#include <QString>

// Controller states for every stage and the situations worth seeing: each a
// name (the screenshot's file name) and the snapshot the screen is built from.
struct ScreenFixture {
    QString name;
    quenrith::ScreenSnapshot snapshot;
};

QList<ScreenFixture> screenFixtures();
ScreenFixture screenFixture(const QString& name);

// The devlog pictures of the fixtures, served on 127.0.0.1.
class PicturesServer {
public:
    // Serves the bytes at the path from now on; answers the picture's address.
    QUrl serve(const QByteArray& path, const QByteArray& bytes);
    quenrith::testing::ScriptedServer& server() { return _server; }

private:
    quenrith::testing::ScriptedServer _server;
};
PicturesServer& picturesServer();

// Parts shared by the fixtures and the interaction tests.
QList<quenrith::NewsPost> newsPosts(int count);
