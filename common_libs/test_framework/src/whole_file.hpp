// Writing a file in one step, for files that readers open at any time
// (reports, a rewritten ledger).
#pragma once

#include <string>
#include <string_view>

namespace battle_test::detail {

// Makes `content` the file at `path`: writes a temporary file beside it,
// syncs it and renames it over `path`, so a reader sees the old file or the
// new one, never a part. Throws IOError naming the step that failed, and
// leaves no temporary file behind.
void replaceWholeFile(const std::string& path, std::string_view content);

}  // namespace battle_test::detail
