/*
 * Moves through local folders by path, address or name, each route ending in _show. That function
 * checks the target first and only then replaces the folder and its list together, so a failed
 * move changes neither. The folder is kept with native separators and turned back to Qt's where a
 * path is computed from it.
 */
#include "ui/folder_browser.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace quenrith::ui {

FolderBrowser::FolderBrowser(QObject* parent)
    : QObject(parent)
{
}

bool FolderBrowser::canGoUp() const
{
    return !_folder.isEmpty() && !QDir(_folder).isRoot();
}

bool FolderBrowser::open(const QString& path)
{
    const QString typed = path.trimmed();
    if (typed.isEmpty()) {
        return false;
    }
    const QUrl address(typed);
    if (address.isLocalFile()) {
        return openUrl(address);
    }
    return _show(QDir::fromNativeSeparators(typed));
}

bool FolderBrowser::openUrl(const QUrl& address)
{
    return address.isLocalFile() && _show(address.toLocalFile());
}

void FolderBrowser::start(const QUrl& address)
{
    // With only /a present, /a/b/c is tried, then /a/b, then /a; the root is its own parent, which
    // ends the climb.
    QString at = address.isLocalFile() ? QDir::cleanPath(address.toLocalFile()) : QString();
    while (!at.isEmpty() && !_show(at)) {
        const QString above = QFileInfo(at).absolutePath();
        if (above == at) {
            break;
        }
        at = above;
    }
    // A folder shown before this call is kept; home is only for a browser that has none.
    if (_folder.isEmpty()) {
        _show(QDir::homePath());
    }
}

bool FolderBrowser::enter(const QString& name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) {
        return false;
    }
    return _show(QDir(_folder).filePath(name));
}

bool FolderBrowser::up()
{
    return canGoUp() && _show(QFileInfo(QDir::fromNativeSeparators(_folder)).absolutePath());
}

bool FolderBrowser::makeFolder(const QString& name)
{
    const QString clean = name.trimmed();
    if (clean.isEmpty() || clean == QLatin1String(".") || clean == QLatin1String("..")
        || clean.contains(QLatin1Char('/')) || clean.contains(QLatin1Char('\\'))) {
        return false;
    }
    QDir here(_folder);
    // A name already taken is not an error: an existing folder is entered, while a plain file of
    // that name fails in _show.
    if (!here.exists(clean) && !here.mkdir(clean)) {
        return false;
    }
    return enter(clean);
}

bool FolderBrowser::_show(const QString& path)
{
    const QFileInfo info(path);
    // A relative path would depend on the process's working directory, so it is refused.
    if (!info.isAbsolute() || !info.isDir() || !info.isReadable()) {
        return false;
    }
    const QDir dir(info.absoluteFilePath());
    QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Readable);
    QCollator order;
    // Digits compare as numbers: "part2" comes before "part10".
    order.setNumericMode(true);
    order.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(), [&order](const QString& a, const QString& b) { return order(a, b); });
    _folder = QDir::toNativeSeparators(QDir::cleanPath(dir.absolutePath()));
    _subfolders = names;
    Q_EMIT changed();
    return true;
}

} // namespace quenrith::ui
