#include "app/folder_picker_platform.h"

#include "app/dialog_answer.h"
#include "platform/path_text.h"
#include "support/errors.h"

#include <QCoroSignal>
#include <QQmlComponent>
#include <QUrl>

#include <memory>

namespace quenrith {

FolderPickerPlatform::FolderPickerPlatform(QQmlEngine& engine, QWindow& window, QUrl dialog)
    : _engine(&engine)
    , _window(&window)
    , _dialog(std::move(dialog))
{
}

QCoro::Task<std::optional<std::filesystem::path>> FolderPickerPlatform::pickFolder(
    std::filesystem::path startFolder, QString confirmText) const
{
    if (!_window) {
        throw RecoverableError("The folder dialog has no window to open in.");
    }
    QQmlComponent component(_engine, _dialog);
    std::unique_ptr<QObject> dialog(component.create());
    if (!dialog) {
        throw RecoverableError("The folder dialog can't be made: " + component.errorString().toStdString());
    }
    // Made from C++, the dialog finds no window among its QML parents: without
    // one it is modal to nothing and may open behind the launcher.
    if (!dialog->setProperty("parentWindow", QVariant::fromValue<QWindow*>(_window.get()))) {
        throw RecoverableError("The folder dialog takes no parent window.");
    }
    dialog->setProperty("currentFolder", QUrl::fromLocalFile(qtTextOf(startFolder)));
    dialog->setProperty("acceptLabel", confirmText);
    DialogAnswer answer(*dialog);
    QMetaObject::invokeMethod(dialog.get(), "open");
    std::optional<bool> given = answer.given();
    if (!given && !dialog->property("visible").toBool()) {
        // open() could show nothing (no native dialog and Qt's own could not
        // be loaded, for example): no answer would ever come.
        throw RecoverableError("The folder dialog could not be shown.");
    }
    if (!given) {
        given = co_await qCoro(&answer, &DialogAnswer::answered);
    }
    const bool accepted = *given;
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
