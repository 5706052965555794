// Private-profile reads and writes, snapshots and transactions.
#include "platform/ini.h"

#include <limits.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/file_identity.h"
#include "platform/ini_document.h"
#include "platform/locked_update.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/thread_state.h"

// Serves one-off INI reads, snapshots and read-modify-write transactions over one shared parsed
// form of the file. A read resolves the name, loads the current document and looks the key up in
// it; a snapshot keeps that document for later reads. A write goes through a transaction, which
// locks the file, edits a pending document and puts it on disk only in Commit. Why a file was
// refused is kept per thread, so a caller must ask on the same thread, before its next INI
// operation.
bool ResolveIniPath(const char* file, char* out, size_t cap) {
  if (!file || !*file || cap == 0) return false;
  if (HasDirectoryPart(file)) return CopyText(out, cap, file) == std::strlen(file);
  const char* dir = getenv("QUIVEX_PROFILE_DIR");
  std::string base;
  if (dir && *dir)
    base = dir;
  else if (!DefaultProfileDirectory(&base))
    base = ".";
  size_t n = FormatText(out, cap, "%s%c%s", base.c_str(), PATH_SEPARATOR, file);
  // The length must come to directory, separator and name together, so that a path cut to fit is
  // not used for some other file: "/etc/q" and "a.ini" need 6 + 1 + 5 = 12.
  return n == base.size() + 1 + std::strlen(file);
}

static QUIVEX_THREAD_LOCAL IniRefusal t_refusal = IniRefusal::None;
// Means something only while t_refusal is LockRefused; a new operation resets t_refusal but leaves
// this value.
static QUIVEX_THREAD_LOCAL int t_lockError = 0;

IniRefusal LastIniRefusal() { return t_refusal; }

int LastIniLockError() { return t_lockError; }

void NoteIniLockRefused(int error) {
  t_refusal = IniRefusal::LockRefused;
  t_lockError = error;
}

void NoteIniRefusal(IniRefusal refusal) { t_refusal = refusal; }

// Other errors, such as ENOENT for a missing file, leave the noted refusal as it was, which is
// None once an operation has begun.
void NoteIniRefusalOf(int error) {
  if (error == ENXIO || error == EISDIR || error == ELOOP)
    t_refusal = IniRefusal::NotRegularFile;
  else if (error == EFBIG)
    t_refusal = IniRefusal::TooLarge;
}

// Each operation starts with no refusal noted, so LastIniRefusal speaks of the last one.
static std::shared_ptr<const IniSnapshot::Document> CurrentDocument(
    const char* file, IniLinks links = IniLinks::Follow) {
  t_refusal = IniRefusal::None;
  char path[PATH_MAX];
  if (!ResolveIniPath(file, path, sizeof path)) return nullptr;
  return LoadIniDocument(path, links);
}

size_t IniReadString(const char* section, const char* key, const char* def, char* out,
                     size_t size, const char* file) {
  auto doc = CurrentDocument(file);
  return ReadIniString(doc.get(), section, key, def, out, size);
}

size_t IniReadKeys(const char* section, char* out, size_t size, const char* file) {
  auto doc = CurrentDocument(file);
  return ReadIniKeys(doc.get(), section, out, size);
}

int IniReadInt(const char* section, const char* key, int def, const char* file) {
  auto doc = CurrentDocument(file);
  return ReadIniInt(doc.get(), section, key, def);
}

bool IniWriteString(const char* section, const char* key, const char* value,
                    const char* file, IniLinks links) {
  IniTransaction transaction(file, links);
  return transaction.Locked() && transaction.WriteString(section, key, value) &&
         transaction.Commit();
}

// Snapshot -------------------------------------------------------------------------

IniSnapshot IniSnapshot::Load(const char* file, IniLinks links) {
  IniSnapshot snapshot;
  snapshot.doc_ = CurrentDocument(file, links);
  // Copied at once, because the next INI operation on this thread overwrites t_refusal.
  snapshot.refusal_ = t_refusal;
  return snapshot;
}

size_t IniSnapshot::ReadString(const char* section, const char* key, const char* def,
                               char* out, size_t size) const {
  return ReadIniString(doc_.get(), section, key, def, out, size);
}

size_t IniSnapshot::ReadKeys(const char* section, char* out, size_t size) const {
  return ReadIniKeys(doc_.get(), section, out, size);
}

int IniSnapshot::ReadInt(const char* section, const char* key, int def) const {
  return ReadIniInt(doc_.get(), section, key, def);
}

bool IniSnapshot::Exists() const { return doc_ && doc_->exists; }

// Transaction ----------------------------------------------------------------------

struct IniTransaction::State {
  LockedUpdate update;
  // The document is const and may be shared with the cache, so a write swaps in a new one instead
  // of changing it.
  std::shared_ptr<const IniSnapshot::Document> doc;  // the file with the pending writes
  bool changed = false;
};

IniTransaction::IniTransaction(const char* file, IniLinks links)
    : state_(std::make_unique<State>()) {
  t_refusal = IniRefusal::None;
  char path[PATH_MAX];
  if (!ResolveIniPath(file, path, sizeof path)) return;
  if (!state_->update.Acquire(path, links == IniLinks::Follow)) {
    // A nonzero LockError means the lock itself was refused; otherwise errno tells what was wrong
    // with the file. Both are read before Release, which could change them.
    if (state_->update.LockError() != 0)
      NoteIniLockRefused(state_->update.LockError());
    else
      NoteIniRefusalOf(errno);
    state_->update.Release();
    return;
  }
  // The locked file unchanged since this process last parsed it: that parse is reused.
  // Where the identity cannot tell that (another host may have written the file, or the
  // file system keeps whole seconds only), the file is read under the hold, and the parse
  // is reused only when the bytes are the same.
  const char* locked = state_->update.Path().c_str();
  FileIdentity id;
  // An empty or oversized file skips the cache; for the oversized one, the limited Read below then
  // reports the refusal.
  if (state_->update.IdentityTellsContent() && state_->update.Identity(&id) && id.size > 0 &&
      id.size <= MAX_INI_FILE_SIZE)
    state_->doc = CachedIniDocument(locked, id);
  if (!state_->doc) {
    std::string text;
    if (!state_->update.Read(&text, MAX_INI_FILE_SIZE)) {
      NoteIniRefusalOf(errno);
      // WriteString dereferences doc after checking only Locked(), so the hold must not outlive a
      // constructor that leaves doc null.
      state_->update.Release();
      return;
    }
    state_->doc = CachedIniDocumentHolding(locked, text);
    if (!state_->doc) state_->doc = ParseIniText(std::move(text), true);
  }
}

IniTransaction::~IniTransaction() = default;  // an uncommitted change is dropped

bool IniTransaction::Locked() const { return state_->update.Locked(); }

size_t IniTransaction::ReadString(const char* section, const char* key, const char* def,
                                  char* out, size_t size) const {
  return ReadIniString(state_->doc.get(), section, key, def, out, size);
}

int IniTransaction::ReadInt(const char* section, const char* key, int def) const {
  return ReadIniInt(state_->doc.get(), section, key, def);
}

bool IniTransaction::WriteString(const char* section, const char* key, const char* value) {
  if (!Locked()) return false;
  std::string text;
  if (!EditIniText(*state_->doc, section, key, value, &text)) return false;
  // Compared with the pending text, not with the file: setting a key to the value it already has
  // changes nothing, but changing it from 1 to 2 and back to 1 still leaves changed set.
  if (text != state_->doc->text) {
    // Parsed again at once, so that later reads and writes in this transaction see this write.
    state_->doc = ParseIniText(std::move(text), true);
    state_->changed = true;
  }
  return true;
}

bool IniTransaction::Commit(IniCommitWay way) {
  if (!Locked()) return false;
  if (!state_->changed) return true;
  const bool sync = IniFsyncWanted();
  const bool written = way == IniCommitWay::Rewrite
                           ? state_->update.Rewrite(state_->doc->text, sync)
                           : state_->update.Replace(state_->doc->text, sync);
  // The changed flag stays set after a failed write, so another Commit tries again.
  if (!written) return false;
  return Committed();
}

bool IniTransaction::TakeFileSystemAdvice(char* out, size_t cap) const {
  std::string advice;
  if (!state_->update.TakeFileSystemAdvice(&advice)) return false;
  CopyText(out, cap, advice);
  return true;
}

bool IniTransaction::Committed() {
  state_->changed = false;
  // The file is ours and locked: cache it so the next read costs no parse.
  FileIdentity id;
  // The identity is taken after the write, since the write changed it. If it cannot be had, only
  // the caching is skipped; the commit still counts as done.
  if (state_->update.Identity(&id))
    RememberIniDocument(state_->update.Path().c_str(), id, state_->doc);
  return true;
}
