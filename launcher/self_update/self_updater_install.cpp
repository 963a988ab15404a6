// Replacing the launcher's files: install with its undo, and the next
// start's clean-up.
#include "self_update/install_journal.h"
#include "self_update/self_updater.h"

#include "patch/install_files.h"
#include "platform/path_text.h"
#include "platform/win_path.h"
#include "support/background.h"
#include "support/errors.h"

#include <QFile>

#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

namespace quenrith {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& path, const std::error_code& error)
{
    throw FileSystemError(what + " " + utf8Of(path) + ": " + error.message());
}

bool isPresent(const fs::path& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

void removeFile(const fs::path& path)
{
    std::error_code error;
    fs::remove(path, error);
    if (error) {
        fail("Can't delete", path, error);
    }
}

// The launcher files an install will touch, up to the first path that leaves
// the launcher folder; the rest is never reached.
InstallJournal journalFor(const Manifest& manifest, const fs::path& folder)
{
    InstallJournal journal;
    journal.version = manifest.version;
    for (const PatchFile& file : manifest.files) {
        std::optional<fs::path> destination = win_path::resolveInside(folder, file.path);
        if (!destination) {
            break;
        }
        journal.entries.push_back(InstallJournal::Entry{*destination, isPresent(*destination)});
    }
    return journal;
}

// Before the journal is written: a stale backup must not pass for the
// original of a file that this install has not reached yet. A link on the
// way refuses the install (PatchException(unsafePath)) before anything is
// deleted.
void removeStaleBackups(const InstallJournal& journal, const fs::path& folder)
{
    for (const InstallJournal::Entry& entry : journal.entries) {
        install_files::checkFoldersOnTheWay(folder, entry.destination, false);
    }
    for (const InstallJournal::Entry& entry : journal.entries) {
        install_files::removeFileOrLink(backupOf(entry.destination));
    }
}

// Steps 2 and 3 of one file: answers whether the destination was backed up.
// As in the game folder, nothing goes through a link inside the launcher
// folder: a link on the way refuses the install, a link in place of a
// launcher file is moved aside as a link.
bool makeRoomFor(const fs::path& folder, const fs::path& destination)
{
    install_files::checkFoldersOnTheWay(folder, destination, true);
    if (!isPresent(destination)) {
        return false;
    }
    const fs::path backup = backupOf(destination);
    install_files::removeFileOrLink(backup);
    install_files::replaceWith(destination, backup);
    return true;
}

// A new file at destination (never written through a link) with the
// source's bytes and permissions.
void copyInto(const fs::path& source, const fs::path& destination)
{
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        fail("Can't read", source, std::make_error_code(std::errc::no_such_file_or_directory));
    }
    std::error_code error;
    const fs::perms permissions = fs::status(source, error).permissions();
    if (error) {
        fail("Can't read the permissions of", source, error);
    }
    install_files::NewFile out(destination);
    try {
        std::vector<char> buffer(1 << 20);
        while (in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            out.write(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())));
        }
        if (in.bad()) {
            fail("Can't read", source, std::make_error_code(std::errc::io_error));
        }
        out.close();
        fs::permissions(destination, permissions, fs::perm_options::replace, error);
        if (error) {
            fail("Can't set the permissions of", destination, error);
        }
    } catch (...) {
        // A half-written copy is not left behind as if it were a launcher file.
        out.discard();
        throw;
    }
}

void writeMarker(const fs::path& marker, const std::string& version)
{
    std::error_code error;
    fs::create_directories(marker.parent_path(), error);
    if (error) {
        fail("Can't create the folder of", marker, error);
    }
    QFile file(qtTextOf(marker));
    const QByteArray content = QByteArray::fromStdString(version);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()
        || !file.flush()) {
        throw FileSystemError("Can't write " + utf8Of(marker) + ": " + file.errorString().toStdString());
    }
}

} // namespace

fs::path SelfUpdater::_journalFile() const
{
    return _marker.parent_path() / "launcher_update_journal.json";
}

QCoro::Task<bool> SelfUpdater::_rollBackUnfinished()
{
    auto job = [file = _journalFile()] {
        if (!isPresent(file)) {
            return true;
        }
        InstallJournal journal;
        try {
            journal = InstallJournal::load(file);
        } catch (const FormatError&) {
            // Written whole or not at all, so only a stranger's hand makes
            // it unreadable: nothing to roll back, but keep the backups once.
            std::error_code ignored;
            fs::remove(file, ignored);
            return false;
        } catch (const DataError&) {
            std::error_code ignored;
            fs::remove(file, ignored);
            return false;
        } catch (const FileSystemError&) {
            return false;
        }
        try {
            journal.rollBack();
            removeFile(file);
        } catch (const FileSystemError&) {
            return false;
        }
        return true;
    };
    co_return co_await runInBackground(std::move(job));
}

QCoro::Task<void> SelfUpdater::cleanUp()
{
    const bool whole = co_await _rollBackUnfinished();

    auto removeStaging = [staging = _stagingFolder] {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
    };
    co_await runInBackground(std::move(removeStaging));

    // Backups of an install that could not be rolled back are its originals.
    if (!whole) {
        co_return;
    }
    // A folder the launcher does not own may hold other programs' ".old"
    // files: it is never walked.
    if (!co_await canReplace()) {
        co_return;
    }
    auto removeBackups = [folder = _ownFolder] {
        // As written: "x.OLD" is not a backup.
        const fs::path::string_type backupSuffix = fs::path(".old").native();
        std::error_code error;
        fs::recursive_directory_iterator walk(folder, error);
        if (error) {
            fail("Can't list", folder, error);
        }
        for (; walk != fs::recursive_directory_iterator(); walk.increment(error)) {
            std::error_code ignored;
            const fs::path& path = walk->path();
            if (walk->is_regular_file(ignored) && path.native().ends_with(backupSuffix)) {
                fs::remove(path, ignored);
            }
        }
        if (error) {
            fail("Can't list", folder, error);
        }
    };
    co_await runInBackground(std::move(removeBackups));
}

QCoro::Task<void> SelfUpdater::install(Manifest manifest)
{
    // The backups of an interrupted install are its originals: kept.
    if (!co_await _rollBackUnfinished()) {
        throw SelfUpdateException("An earlier launcher install could not be rolled back");
    }

    std::vector<fs::path> written;
    std::vector<fs::path> backedUp;
    // What ended the copy; the undo runs outside the handlers, as it waits.
    std::variant<std::monostate, PatchException, FileSystemError> failure;
    try {
        auto begin = [manifest, folder = _ownFolder, file = _journalFile()] {
            const InstallJournal journal = journalFor(manifest, folder);
            removeStaleBackups(journal, folder);
            journal.save(file);
        };
        co_await runInBackground(std::move(begin));

        for (const PatchFile& file : manifest.files) {
            const std::optional<fs::path> destination = win_path::resolveInside(_ownFolder, file.path);
            if (!destination) {
                throw PatchException(PatchFailure::unsafePath);
            }
            auto makeRoom
                = [folder = _ownFolder, destination = *destination] { return makeRoomFor(folder, destination); };
            if (co_await runInBackground(std::move(makeRoom))) {
                backedUp.push_back(*destination);
            }
            // The staging folder was filled from the same manifest, so the
            // path is safe there too.
            auto copy = [source = *win_path::resolveInside(_stagingFolder, file.path), destination = *destination] {
                copyInto(source, destination);
            };
            co_await runInBackground(std::move(copy));
            written.push_back(*destination);
        }
        // Every file is in place: from here on a start keeps the new release.
        auto commit = [file = _journalFile()] { removeFile(file); };
        co_await runInBackground(std::move(commit));
    } catch (const PatchException& e) {
        failure = e;
    } catch (const FileSystemError& e) {
        failure = e;
    }

    if (!std::holds_alternative<std::monostate>(failure)) {
        co_await _undo(std::move(written), std::move(backedUp));
        if (const auto* unsafe = std::get_if<PatchException>(&failure)) {
            throw *unsafe;
        }
        throw SelfUpdateException(std::get<FileSystemError>(failure).what());
    }

    auto mark = [marker = _marker, version = manifest.version] { writeMarker(marker, version); };
    co_await runInBackground(std::move(mark));
}

QCoro::Task<void> SelfUpdater::_undo(std::vector<fs::path> written, std::vector<fs::path> backedUp)
{
    auto job = [written = std::move(written), backedUp = std::move(backedUp), journal = _journalFile()] {
        // Only paths the install checked and wrote: links are removed or
        // renamed as links, never followed.
        for (const fs::path& file : written) {
            install_files::removeFileOrLink(file);
        }
        for (const fs::path& file : backedUp) {
            install_files::replaceWith(backupOf(file), file);
        }
        // The release before the install is whole again.
        std::error_code ignored;
        fs::remove(journal, ignored);
    };
    co_await runInBackground(std::move(job));
}

} // namespace quenrith
