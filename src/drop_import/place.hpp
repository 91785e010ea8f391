// Giving a finished file its final name without ever replacing a file that
// another writer put there after our last look.
#pragma once

#include <filesystem>
#include <functional>

namespace tovra::drop_import {

// Renames `from` to `to` only when nothing stands at `to`. Returns 0, or the
// errno of the failure (EEXIST when the name is taken). Uses renameat2 with
// RENAME_NOREPLACE; where the file system lacks it, a hard link then unlink of
// the old name; where links are refused too, an exclusively created
// placeholder at `to` that the rename then replaces.
int place_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

namespace testing {

enum class PlaceMethod { Best, LinkThenUnlink, ReserveThenRename };
// Forces one of the fallbacks, as on a file system without the better ones.
void force_place_method(PlaceMethod method);
// Called with the destination just before a file is put in place (after the
// last check that the name is free); tests use it to take the name meanwhile.
void set_before_place_hook(std::function<void(const std::filesystem::path&)> hook);
void run_before_place_hook(const std::filesystem::path& to);

}  // namespace testing

}  // namespace tovra::drop_import
