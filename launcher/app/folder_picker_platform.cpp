#include "app/folder_picker_platform.h"

#include "app/dialog_answer.h"
#include "app/native_folder_picker.h"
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
    , _texts(lookupAppLocalizations(QLocale(QStringLiteral("en"))))
{
}

QCoro::Task<std::optional<std::filesystem::path>> FolderPickerPlatform::pickFolder(
    std::filesystem::path startFolder, QString confirmText) const
{
    if (!_window) {
        throw RecoverableError("The folder dialog has no window to open in.");
    }
    // The system's own dialog where there is one.
    QCoro::Task<NativeFolderAnswer> asking
        = pickFolderNatively(startFolder, _texts->pickFolderTitle(), confirmText, _window->winId());
    NativeFolderAnswer native = co_await std::move(asking);
    if (native.answered) {
        co_return native.folder;
    }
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
    // The texts of the launcher's own picker; a dialog without them ignores them.
    dialog->setProperty("title", _texts->pickFolderTitle());
    dialog->setProperty("pathLabel", _texts->pickFolderPath());
    dialog->setProperty("newFolderLabel", _texts->newFolder());
    dialog->setProperty("newFolderName", _texts->newFolder());
    dialog->setProperty("upLabel", _texts->upOneFolder());
    dialog->setProperty("cancelLabel", _texts->cancel());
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
