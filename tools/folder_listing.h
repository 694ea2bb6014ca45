// The pictures of a folder, in natural order.
#ifndef TORMEL_CLI_FOLDER_LISTING_H
#define TORMEL_CLI_FOLDER_LISTING_H

#include <string>
#include <vector>

namespace tormel_cli {

// Natural order of names: runs of digits compare by their value ("img2"
// before "img10"), other characters without regard to ASCII case. Names
// equal in that sense fall back to fewer leading zeros first, then to plain
// byte order, so the order is strict and total.
bool NaturalLess(const std::string &A, const std::string &B);

// True when the name's extension is that of a still-image format
// (png, jpg, bmp, ppm, tif, ... in any case).
bool HasImageExtension(const std::string &Name);

// The image files of Folder (by extension, hidden files left out, not
// descending into subfolders), as paths Folder/name in natural order of the
// names; a name whose type cannot be told (a link in a loop or to nothing)
// is among them, for the reader to report. False with Why set when the folder cannot be read.
bool ListImages(const std::string &Folder, std::vector<std::string> &Paths, std::string &Why);

}  // namespace tormel_cli

#endif
