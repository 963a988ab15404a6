#pragma once

#include "flow/screen_snapshot.h"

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

// Parts shared by the fixtures and the interaction tests.
QList<quenrith::NewsPost> newsPosts(int count);
