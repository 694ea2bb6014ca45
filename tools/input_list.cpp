// Inputs to files: folders listed, names read from standard input, the
// output looked for among them.
#include "input_list.h"

#include <glob.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "folder_listing.h"
#include "progress.h"

namespace tormel_cli {

// Turns the command line's inputs into one flat list of files, and finds the output among them.
// ExpandInputs sends inputs through AddInput, which adds a file, lists a folder or hands an
// unmatched pattern to AddMatches; that calls AddInput again for what it finds. Names from
// standard input are read by ReadNames first and then take the same path. The helpers append to
// the caller's list and print their own error before returning false, so callers just pass the
// failure on.
bool ReadNames(std::FILE *In, std::vector<std::string> &Names, std::string &Why) {
    char *line = nullptr;
    size_t capacity = 0;
    // Cleared before each getline, so that a value left by earlier work is not taken for the cause
    // of a read error.
    errno = 0;
    for (ssize_t n; (n = getline(&line, &capacity, In)) >= 0; errno = 0) {
        std::string name(line, static_cast<size_t>(n));
        if (!name.empty() && name.back() == '\n') name.pop_back();
        if (!name.empty() && name.back() == '\r') name.pop_back();
        if (!name.empty()) Names.push_back(name);
    }
    // Saved before free, which may change errno.
    const int error = errno;
    // getline returns -1 at the end of the input and on an error alike; the stream's error flag
    // tells them apart.
    const bool failed = std::ferror(In) != 0;
    std::free(line);
    if (!failed) return true;
    Why = std::strerror(error != 0 ? error : EIO);
    return false;
}

namespace {

bool AddInput(const std::string &Input, std::vector<std::string> &Files);

bool IsPattern(const std::string &Input) { return Input.find_first_of("*?[") != std::string::npos; }

// The files and folders Pattern matches, in natural order, each added as
// an input of its own.
bool AddMatches(const std::string &Pattern, std::vector<std::string> &Files) {
    glob_t found = {};
    const int status = glob(Pattern.c_str(), 0, nullptr, &found);
    // Copied because globfree releases the strings.
    std::vector<std::string> matches(found.gl_pathv, found.gl_pathv + found.gl_pathc);
    globfree(&found);
    if (status == GLOB_NOMATCH || (status == 0 && matches.empty())) {
        PrintError("'" + Pattern + "' names no file, and as a pattern it matches none");
        return false;
    }
    if (status != 0) {
        PrintError("cannot list what '" + Pattern + "' matches: " +
                   (status == GLOB_NOSPACE ? "out of memory" : "a folder cannot be read"));
        return false;
    }
    std::sort(matches.begin(), matches.end(), NaturalLess);
    for (const std::string &m : matches)
        if (!AddInput(m, Files)) return false;
    return true;
}

bool AddInput(const std::string &Input, std::vector<std::string> &Files) {
    struct stat st;
    // stat follows links, so a link to a folder is listed as a folder.
    if (stat(Input.c_str(), &st) != 0) {
        // A name that is there is taken as it is, whatever its characters.
        if (errno == ENOENT && IsPattern(Input)) return AddMatches(Input, Files);
        PrintError("'" + Input + "': " + std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        Files.push_back(Input);
        return true;
    }
    // Files may already hold earlier inputs, so an empty folder shows as an unchanged count, not
    // as an empty list.
    const size_t before = Files.size();
    std::string why;
    if (!ListImages(Input, Files, why)) {
        PrintError("cannot read the folder '" + Input + "': " + why);
        return false;
    }
    if (Files.size() == before) PrintNotice("the folder '" + Input + "' holds no image files");
    return true;
}

}  // namespace

bool ExpandInputs(const std::vector<std::string> &Inputs, bool KeepGoing, std::vector<std::string> &Files) {
    for (const std::string &input : Inputs) {
        if (input != "-") {
            if (!AddInput(input, Files)) return false;
            continue;
        }
        // All names are read before the first is added, so a failed read adds none of them.
        std::vector<std::string> names;
        std::string why;
        if (!ReadNames(stdin, names, why)) {
            PrintError("cannot read the names on standard input: " + why);
            return false;
        }
        for (const std::string &name : names) {
            struct stat st;
            // Kept as written: such a name never reaches AddInput, which would end the run or try
            // it as a pattern.
            if (KeepGoing && stat(name.c_str(), &st) != 0) {
                Files.push_back(name);
                continue;
            }
            if (!AddInput(name, Files)) return false;
        }
    }
    if (Files.empty()) PrintError("no pictures to record");
    return !Files.empty();
}

std::string InputThatIs(const std::string &Output, const std::vector<std::string> &Files) {
    namespace fs = std::filesystem;
    struct stat out;
    // The output often does not exist yet; then only the paths can be compared, and
    // weakly_canonical accepts a path whose last parts are missing.
    const bool outExists = stat(Output.c_str(), &out) == 0;
    std::error_code ec;
    const fs::path outPath = fs::weakly_canonical(fs::absolute(Output, ec), ec);
    const bool outResolved = !ec;
    for (const std::string &file : Files) {
        struct stat in;
        // Device and inode also match hard links, whose resolved paths differ.
        if (outExists && stat(file.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
            return file;
        std::error_code fileError;
        const fs::path inPath = fs::weakly_canonical(fs::absolute(file, fileError), fileError);
        if (outResolved && !fileError && inPath == outPath) return file;
    }
    return "";
}

}  // namespace tormel_cli
