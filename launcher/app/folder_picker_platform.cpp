#include "app/folder_picker_platform.h"

#include "app/dialog_answer.h"
#include "platform/path_text.h"

#include <QCoroSignal>
#include <QQmlComponent>
#include <QUrl>

#include <memory>

namespace quenrith {

FolderPickerPlatform::FolderPickerPlatform(QQmlEngine& engine, QUrl dialog)
    : _engine(&engine)
    , _dialog(std::move(dialog))
{
}

QCoro::Task<std::optional<std::filesystem::path>> FolderPickerPlatform::pickFolder(
    std::filesystem::path startFolder, QString confirmText) const
{
    QQmlComponent component(_engine, _dialog);
    std::unique_ptr<QObject> dialog(component.create());
    if (!dialog) {
        co_return std::nullopt;
    }
    dialog->setProperty("currentFolder", QUrl::fromLocalFile(qtTextOf(startFolder)));
    dialog->setProperty("acceptLabel", confirmText);
    DialogAnswer answer(*dialog);
    QMetaObject::invokeMethod(dialog.get(), "open");
    const bool accepted = co_await qCoro(&answer, &DialogAnswer::answered);
    if (!accepted) {
        co_return std::nullopt;
    }
    const QUrl folder = dialog->property("selectedFolder").toUrl();
    if (!folder.isLocalFile()) {
        co_return std::nullopt;
    }
    co_return pathFromUtf8(folder.toLocalFile().toStdString());
}

} // namespace quenrith
