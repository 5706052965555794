// File-system functions: the page's side-file names, directory searches by pattern, and
// information about one file. Nothing here creates, changes or deletes a file.
#include <cstring>
#include <string_view>

#include "builtins/builtins.h"
#include "builtins/library_values.h"
#include "builtins/packed_date.h"
#include "expander/side_paths.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "script/run_resources.h"

namespace {

constexpr char kSeparator = PATH_SEPARATOR;

// The open search behind a script's handle, or null (handle 0, out of range, closed, or
// no script run to own searches).
DirectorySearch* OpenSearch(int32_t handle, const ReportContext& where) {
  // The handle is used directly as the index, so slot 0 stays unused and 0 can mean "no search".
  // The range test has to precede the indexing, because the number comes straight from the script.
  if (where.pRun == nullptr || handle < 1 || handle > MAX_OPEN_SEARCHES) return nullptr;
  DirectorySearch& search = where.pRun->searches[size_t(handle)];
  return search.IsOpen() ? &search : nullptr;
}

// Gives the lowest handle whose slot is not open, or 0 when all are taken or there is no script
// run. Nothing is reserved here: the slot counts as taken only once its search is open. With 1 and
// 3 open the answer is 2, and a closed handle's number is given out again.
int32_t FreeSearchHandle(const ReportContext& where) {
  if (where.pRun == nullptr) return 0;
  for (int32_t h = 1; h <= MAX_OPEN_SEARCHES; ++h)
    if (!where.pRun->searches[size_t(h)].IsOpen()) return h;
  return 0;
}

// directory and name joined by one separator, unless one of them already brings it.
void JoinPath(std::string_view directory, std::string_view name, char* out, size_t cap) {
  // An empty directory adds no separator, so "" and "a.txt" give the relative "a.txt" and not a
  // path at the root. When both parts bring a separator, both are kept.
  CopyText(out, cap, directory);
  if (!directory.empty() && !name.empty() && !IsPathSeparator(directory.back()) &&
      !IsPathSeparator(name.front()))
    AppendText(out, cap, std::string_view(&kSeparator, 1));
  AppendText(out, cap, name);
}

}  // namespace

QUIVEX_BUILTIN(GETFILENAMES) {
  static constexpr const char* kMessages[4] = {
      "GETFILENAMES() arg 1 must point to variable", "GETFILENAMES() arg 2 must point to variable",
      "GETFILENAMES() arg 3 must point to variable", "GETFILENAMES() arg 4 must point to variable"};
  // All four pointers are checked before the first store, so a wrong argument stops the call with
  // no variable changed.
  for (int k = 1; k <= 4; ++k)
    if (!library::CheckPointer(stack->Arg(argc, k), kMessages[k - 1], where)) return 0;

  const char* page = where.pPage ? where.pPage : "";
  char ini[VALUE_TEXT_SIZE];
  char log[VALUE_TEXT_SIZE];
  MakeSidePath(page, "ini", ini, sizeof ini);
  MakeSidePath(page, "log", log, sizeof log);
  library::StoreString(stack->Arg(argc, 1), page, where);
  library::StoreString(stack->Arg(argc, 2), ini, where);
  library::StoreString(stack->Arg(argc, 3), log, where);
  library::StoreString(stack->Arg(argc, 4), where.pErrFile ? where.pErrFile : "", where);
  // The result goes last because it overwrites argument 1, which holds the pointer used by the
  // first store.
  return library::ReturnInt(stack, argc, 1, where);
}

// The script gets 0 both when no handle is free and when nothing matches; its variable keeps its
// old value in either case.
QUIVEX_BUILTIN(FINDFIRST) {
  Value& pattern = stack->Arg(argc, 1);
  if (!CheckValueType(pattern, VT_STRING, "FINDFIRST() arg 1 must be string", where)) return 0;
  if (!library::CheckPointer(stack->Arg(argc, 2), "FINDFIRST() arg 2 must point to variable", where))
    return 0;
  int32_t handle = FreeSearchHandle(where);
  if (handle != 0) {
    DirectorySearch& search = where.pRun->searches[size_t(handle)];
    char name[VALUE_TEXT_SIZE];
    if (search.First(pattern.cValue.data(), name, sizeof name)) {
      library::StoreString(stack->Arg(argc, 2), name, where);
    } else {
      // A search without a first match is closed at once: the script receives 0 and so has no
      // handle with which to close it.
      search.Close();
      handle = 0;
    }
  }
  return library::ReturnInt(stack, argc, handle, where);
}

// At the end of the matches, or for a handle without an open search, the result is 0 and the
// variable keeps the last name stored. This handler does not close the search; FINDCLOSE does.
QUIVEX_BUILTIN(FINDNEXT) {
  Value& handle = stack->Arg(argc, 1);
  if (!CheckValueType(handle, VT_INT, "FINDNEXT() arg 1 must be search handle", where)) return 0;
  if (!library::CheckPointer(stack->Arg(argc, 2), "FINDNEXT() arg 2 must point to variable", where))
    return 0;
  int32_t found = 0;
  if (DirectorySearch* search = OpenSearch(handle.iValue, where)) {
    char name[VALUE_TEXT_SIZE];
    if (search->Next(name, sizeof name)) {
      library::StoreString(stack->Arg(argc, 2), name, where);
      found = 1;
    }
  }
  return library::ReturnInt(stack, argc, found, where);
}

QUIVEX_BUILTIN(FINDCLOSE) {
  Value& handle = stack->Arg(argc, 1);
  if (!CheckValueType(handle, VT_INT, "FINDCLOSE() arg 1 must be search handle", where)) return 0;
  DirectorySearch* search = OpenSearch(handle.iValue, where);
  // A handle that is out of range or already closed is no script error: the result is 0, so
  // closing twice gives 1 and then 0.
  if (search) search->Close();
  return library::ReturnInt(stack, argc, search ? 1 : 0, where);
}

QUIVEX_BUILTIN(GETFILEINFO) {
  if (!CheckValueType(stack->Arg(argc, 1), VT_STRING, "GETFILEINFO() arg 1 must be string", where))
    return 0;
  if (!CheckValueType(stack->Arg(argc, 2), VT_STRING, "GETFILEINFO() arg 2 must be string", where))
    return 0;
  for (int k = 6; k >= 3; --k)
    if (!library::CheckPointer(stack->Arg(argc, k), "GETFILEINFO() args 3,4,5 must point to variable",
                               where))
      return 0;

  // Each argument holds up to 1023 characters, so the longest join takes 1023 + 1 + 1023
  // characters and the NUL, exactly two value sizes.
  char path[2 * VALUE_TEXT_SIZE];
  JoinPath(stack->Arg(argc, 1).cValue.data(), stack->Arg(argc, 2).cValue.data(), path,
           sizeof path);
  uint32_t attributes = 0;
  FileInfo info;
  // Both lookups must succeed before anything is stored, so a result of 0 means that the four
  // variables are unchanged.
  if (!GetFileAttributesOf(path, &attributes) || !GetFileInfoOf(path, &info))
    return library::ReturnInt(stack, argc, 0, where);

  // The packed form has no time zone, so the time is made local before packing. The stores run
  // from argument 6 down to 3; if two pointers name one variable, the lower argument's value
  // stays.
  library::StoreInt(stack->Arg(argc, 6), PackDateTime(FileTimeToLocal(info.lastWriteTime)), where);
  // Only the low 32 bits of the size survive: a file of 3221225472 bytes is stored as -1073741824,
  // and one of exactly 4 GiB as 0.
  library::StoreInt(stack->Arg(argc, 5), int32_t(uint32_t(info.size)), where);
  library::StoreInt(stack->Arg(argc, 4), int32_t(attributes), where);
  library::StoreString(stack->Arg(argc, 3), "", where);
  return library::ReturnInt(stack, argc, 1, where);
}

// The size is read with the path opened for attribute access only: opening a named pipe
// for reading would wait for a writer and hang the request.
QUIVEX_BUILTIN(FILESIZE) {
  Value& path = stack->Arg(argc, 1);
  if (!CheckValueType(path, VT_STRING, "FILESIZE() arg must be string", where)) return 0;
  // The 0 set here stays when the path cannot be looked up, so a missing file and an empty one
  // give the same result; a directory gives -1.
  int32_t size = 0;
  FileInfo info;
  if (GetFileInfoOf(path.cValue.data(), &info))
    size = (info.attributes & FILE_ATTRIBUTE_DIRECTORY) ? -1 : int32_t(uint32_t(info.size));
  return library::ReturnInt(stack, argc, size, where);
}
