// Real photo folders: orientation, colour range, transparency, damaged
// files, output size and lists of names.
#include "cli_fixture.h"

using namespace tormel_cli_test;

namespace {
}  // namespace
