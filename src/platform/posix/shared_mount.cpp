// What /proc/self/mountinfo and a GlusterFS mount's own .meta tree tell about a shared
// mount: whether its locks reach the server, and what its client keeps of its own.
#include "platform/posix/shared_mount.h"

#include <dirent.h>
#include <sys/sysmacros.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// The line of /proc/self/mountinfo for device dev: its mount point, file system type and
// options. False when there is none.
struct MountFacts {
  std::string point, type, options;
};

bool MountOf(uint64_t dev, MountFacts* mount) {
  FILE* info = std::fopen("/proc/self/mountinfo", "re");
  if (!info) return false;
  char line[4096];
  char wanted[48];
  std::snprintf(wanted, sizeof wanted, " %u:%u ", major(dev_t(dev)), minor(dev_t(dev)));
  bool found = false;
  while (!found && std::fgets(line, sizeof line, info)) {
    // id parent major:minor root point options [tags] - type source super-options
    const char* at = std::strstr(line, wanted);
    const char* dash = std::strstr(line, " - ");
    if (!at || !dash || at > dash) continue;
    char root[1024], point[1024], type[128], source[1024], options[1024];
    if (std::sscanf(at + std::strlen(wanted), "%1023s %1023s", root, point) != 2 ||
        std::sscanf(dash + 3, "%127s %1023s %1023s", type, source, options) != 3)
      continue;
    *mount = MountFacts{point, type, options};
    found = true;
  }
  std::fclose(info);
  return found;
}

// The types of the translators in a GlusterFS mount's active client graph (the mount's
// .meta tree lists them), each followed by a newline; empty when it cannot be read.
std::string GlusterTranslatorsOf(const std::string& point) {
  const std::string graph = point + "/.meta/graphs/active";
  std::string types;
  DIR* dir = opendir(graph.c_str());
  if (!dir) return types;
  while (struct dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    FILE* typeFile = std::fopen((graph + "/" + entry->d_name + "/type").c_str(), "re");
    if (!typeFile) continue;
    char type[128] = {};
    if (std::fgets(type, sizeof type, typeFile)) {
      type[std::strcspn(type, "\n")] = '\0';
      types += std::string(type) + "\n";
    }
    std::fclose(typeFile);
  }
  closedir(dir);
  return types;
}

bool HasTranslator(const std::string& types, const char* type) {
  return types.find(std::string(type) + "\n") != std::string::npos;
}

// The client-side GlusterFS translators that keep attributes, bytes or opens in the FUSE
// daemon, where no system call reaches them: the volume options that switch them off.
std::string GlusterCachesOf(const std::string& point) {
  static constexpr std::array<std::pair<const char*, const char*>, 6> kCaches = {{
      {"performance/md-cache", "performance.stat-prefetch"},
      {"performance/quick-read", "performance.quick-read"},
      {"performance/open-behind", "performance.open-behind"},
      {"performance/io-cache", "performance.io-cache"},
      {"performance/read-ahead", "performance.read-ahead"},
      {"performance/nl-cache", "performance.nl-cache"},
  }};
  const std::string types = GlusterTranslatorsOf(point);
  std::string found;
  for (const auto& [translator, option] : kCaches)
    if (HasTranslator(types, translator)) found += std::string(found.empty() ? "" : ", ") + option;
  return found;
}

}  // namespace

// Whether the FUSE daemon of dev may hold writes back after answering them (and past a
// flush): GlusterFS's write-behind does; an unknown daemon is taken to.
bool FuseKeepsWritesBack(uint64_t dev) {
  MountFacts mount;
  if (!MountOf(dev, &mount) || mount.type != "fuse.glusterfs") return true;
  const std::string types = GlusterTranslatorsOf(mount.point);
  return types.empty() || HasTranslator(types, "performance/write-behind");
}

std::string MountAdviceFor(uint64_t dev) {
  MountFacts mount;
  if (!MountOf(dev, &mount)) return "";
  if (mount.type == "nfs" || mount.type == "nfs4") {
    const size_t at = mount.options.find("local_lock=");
    if (at != std::string::npos && mount.options.compare(at, 15, "local_lock=none") != 0)
      return "NFS mount " + mount.point + " keeps its locks on this host (" +
             mount.options.substr(at, mount.options.find(',', at) - at) + ")";
    return "";
  }
  if (mount.type == "fuse.glusterfs") {
    const std::string caches = GlusterCachesOf(mount.point);
    if (!caches.empty())
      return "GlusterFS mount " + mount.point + " keeps copies in its client (" + caches + " on)";
  }
  return "";
}
