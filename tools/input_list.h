// The image files a run records, from the command line's inputs.
#ifndef TORMEL_CLI_INPUT_LIST_H
#define TORMEL_CLI_INPUT_LIST_H

#include <cstdio>
#include <string>
#include <vector>

namespace tormel_cli {

// Reads names from In, one a line (the line feed, and a carriage return
// before it, are not part of the name; empty lines are skipped), and
// appends them to Names. False with Why set when reading fails (or is
// interrupted by a signal).
bool ReadNames(std::FILE *In, std::vector<std::string> &Names, std::string &Why);

// The files to record, in order: each input that is a file, each folder's
// image files (ListImages), and for "-" the inputs named on standard input,
// each of them a file or a folder in turn. An input with '*', '?' or '['
// that names nothing is a glob(3) pattern: what it matches, files and
// folders, in natural order (NaturalLess of the whole paths), each a file
// or a folder in turn; it is an error when it matches nothing. Prints an error and returns
// false when an input is missing or unreadable or nothing is left; a folder
// without images gets a notice. With KeepGoing a name read from standard
// input that is missing (or cannot be looked at) is kept among Files, for
// the reader to report and the run to skip as every unreadable image.
bool ExpandInputs(const std::vector<std::string> &Inputs, bool KeepGoing, std::vector<std::string> &Files);

// The input among Files that is the same file as Output (the same device
// and inode, or the same path once links and "." / ".." are resolved);
// empty when there is none.
std::string InputThatIs(const std::string &Output, const std::vector<std::string> &Files);

}  // namespace tormel_cli

#endif
