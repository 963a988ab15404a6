#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QUrl>

// What the launcher's own folder picker shows: one folder of the local file
// system and the folders in it, moved about by name. The picker answers with
// the folder shown, so an empty folder can be chosen as well as a full one.
// Nothing here throws: a folder that can't be read or made leaves the folder
// shown as it was, and the call answers false.
namespace quenrith::ui {

class FolderBrowser : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The folder shown: absolute, clean, in the system's own separators.
    Q_PROPERTY(QString folder READ folder NOTIFY changed)
    Q_PROPERTY(QUrl folderUrl READ folderUrl NOTIFY changed)
    // The folders in it, hidden ones left out, sorted as a person reads them.
    Q_PROPERTY(QStringList subfolders READ subfolders NOTIFY changed)
    Q_PROPERTY(bool canGoUp READ canGoUp NOTIFY changed)

public:
    explicit FolderBrowser(QObject* parent = nullptr);

    QString folder() const { return _folder; }
    QUrl folderUrl() const { return QUrl::fromLocalFile(_folder); }
    QStringList subfolders() const { return _subfolders; }
    bool canGoUp() const;

    // Shows the folder at the path (typed, or a file: address); false when
    // it is no folder that exists.
    Q_INVOKABLE bool open(const QString& path);
    Q_INVOKABLE bool openUrl(const QUrl& address);
    // Where the picker starts: the folder of the file: address, or the
    // nearest existing folder above it when it is not there (yet), or the
    // home folder.
    Q_INVOKABLE void start(const QUrl& address);
    Q_INVOKABLE bool enter(const QString& name);
    Q_INVOKABLE bool up();
    // Makes a folder of that name in the one shown and shows it. A name with
    // a separator, "." or ".." is refused.
    Q_INVOKABLE bool makeFolder(const QString& name);

Q_SIGNALS:
    void changed();

private:
    bool _show(const QString& path);

    QString _folder;
    QStringList _subfolders;
};

} // namespace quenrith::ui
