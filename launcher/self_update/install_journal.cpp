/*
 * Writes, reads and undoes the list of files an install changes. The flag saved with each entry
 * later decides whether rollBack renames a backup into place or deletes an added file. This works
 * only if the install renames originals to the name backupOf gives. save and load must agree on
 * the JSON keys.
 */
#include "self_update/install_journal.h"

#include "platform/path_text.h"
#include "support/errors.h"
#include "support/json.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace quenrith {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& path, const std::error_code& error)
{
    throw FileSystemError(what + " " + utf8Of(path) + ": " + error.message());
}

} // namespace

fs::path backupOf(const fs::path& file)
{
    // Appends to the whole name, so "app.exe" becomes "app.exe.old"; replacing the extension would
    // give "app" and "app.exe" the same backup.
    fs::path backup = file;
    backup += ".old";
    return backup;
}

void InstallJournal::save(const fs::path& file) const
{
    Json entriesJson = Json::array();
    for (const Entry& entry : entries) {
        entriesJson.push_back(Json{{"destination", utf8Of(entry.destination)}, {"existed", entry.existed}});
    }
    const std::string text = toJsonText(Json{{"version", version}, {"entries", entriesJson}});

    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    if (error) {
        fail("Can't create the folder of", file, error);
    }
    // A sibling keeps the rename within one folder, and truncating clears what an interrupted save
    // left behind.
    fs::path temporary = file;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // Flushed before the check so that a failed write shows up here and not after the rename.
        // The end of the block closes the file, since Windows can refuse to rename an open one.
        out.flush();
        if (!out) {
            throw FileSystemError("Can't write " + utf8Of(temporary));
        }
    }
    // Renamed into place: a journal is either whole or absent.
    fs::rename(temporary, file, error);
    if (error) {
        fail("Can't rename to", file, error);
    }
}

InstallJournal InstallJournal::load(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw FileSystemError("Can't read " + utf8Of(file));
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        throw FileSystemError("Can't read " + utf8Of(file));
    }
    const Json json = parseJsonObject(text);
    InstallJournal journal;
    journal.version = stringAt(json, "version");
    for (const Json& entry : arrayAt(json, "entries")) {
        journal.entries.push_back(Entry{pathFromUtf8(stringAt(entry, "destination")), boolAt(entry, "existed")});
    }
    return journal;
}

void InstallJournal::rollBack() const
{
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        std::error_code error;
        if (entry->existed) {
            const fs::path backup = backupOf(entry->destination);
            // No backup: the install had not reached this file yet.
            if (fs::exists(fs::symlink_status(backup, error))) {
                // Replaces the new file if one is there. The backup is then gone, so another run
                // passes over this entry.
                fs::rename(backup, entry->destination, error);
                if (error) {
                    fail("Can't rename back", backup, error);
                }
            }
        } else {
            // A file that is already absent is not an error, which covers one never added and one
            // deleted by an earlier run.
            fs::remove(entry->destination, error);
            if (error) {
                fail("Can't delete", entry->destination, error);
            }
        }
    }
}

} // namespace quenrith
