// quivex serve with a registry: response headers from scripts and " ignorecache", the
// 404 fallback pages and the default-page switch.
#include <filesystem>
#include <string>

#include "serve_fixture.h"

namespace {

class ServeRegistryTest : public ServeTest {
 protected:
  // Writes the registry the server loads, with these product values ("name"=... lines).
  void WriteRegistry(const std::string& productValues) {
    std::filesystem::create_directories(dir_ / "tmp");
    WriteFile(dir_ / "registry.reg",
              ProductRegistryText("\"TempDir\"=\"" + (dir_ / "tmp") + "/\"\n" +
                                  productValues));
  }
  bool TempDirEmpty() { return std::filesystem::is_empty(dir_ / "tmp"); }
};

TEST_F(ServeRegistryTest, ScriptHeadersAndIgnorecacheReachTheResponse) {
  WriteRegistry("");
  StartServer();
  // The page can be written after the server is up, as it is looked up per request. One header is
  // new and one replaces a header that the server sets itself, to tell adding from setting.
  WriteFile(root() + "/h.htm",
            "<!Quivex execute ignorecache>{ADDHEADER \"X-Added:\", \"yes\"}"
            "{SETHEADER \"Content-Type:\", \"text/plain\"}body");
  CurlResult r = Curl(Url("/h.htm"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(HeaderValue(r.headers, "X-Added"), "yes") << r.headers;
  EXPECT_EQ(HeaderValue(r.headers, "Content-Type"), "text/plain") << r.headers;
  EXPECT_EQ(r.headers.find("text/html"), std::string::npos) << "set replaces the server's line";
  EXPECT_NE(HeaderValue(r.headers, "Last-Modified"), "") << r.headers;
  EXPECT_NE(HeaderValue(r.headers, "Expires"), "") << r.headers;
  EXPECT_EQ(HeaderValue(r.headers, "Content-Length"), std::to_string(r.body.size()));
  EXPECT_TRUE(TempDirEmpty()) << "the header side file is deleted";

  // The extension adds the AddHeader lines only, from cA up to the first empty key (with
  // " ignorecache" cA and cB are SetHeader keys, so none would be added).
  WriteFile(root() + "/e.htm", "{ADDHEADER \"X-Added:\", \"yes\"}"
                               "{SETHEADER \"Content-Type:\", \"text/plain\"}body");
  // The same script through the extension: the added header arrives, but Content-type stays
  // text/html because the SETHEADER line is not passed on.
  CurlResult e = Curl(Url("/scripts/quivex/e.htm"));
  EXPECT_EQ(HeaderValue(e.headers, "X-Added"), "yes") << e.headers;
  EXPECT_EQ(HeaderValue(e.headers, "Content-type"), "text/html") << e.headers;
  EXPECT_TRUE(TempDirEmpty());
}

TEST_F(ServeRegistryTest, MissingPagesFallBackToD404ThenS404) {
  // D404Reply is a bare name, looked for in the directory of the missing page; S404Reply is a full
  // path, used when that directory has no such file.
  WriteRegistry("\"D404Reply\"=\"notfound.htm\"\n\"S404Reply\"=\"" + root() + "/server404.htm\"\n");
  StartServer();
  std::filesystem::create_directories(root() + "/a");
  WriteFile(root() + "/a/notfound.htm", "<!Quivex>local %REMOTE_ADDR%");
  WriteFile(root() + "/server404.htm", "<!Quivex>server-wide");
  CurlResult local = Curl(Url("/a/gone.htm"));
  EXPECT_EQ(local.body, std::string(9, ' ') + "local 127.0.0.1");
  // The root holds no notfound.htm, so this request gets past the first fallback and reaches the
  // second.
  CurlResult server = Curl(Url("/gone.htm"));
  EXPECT_EQ(server.body, std::string(9, ' ') + "server-wide");
}

TEST_F(ServeRegistryTest, DefaultPagesSwitch) {
  WriteRegistry("\"ExpandDefaultPages\"=dword:00000000\n");
  StartServer();
  WriteFile(root() + "/Default.htm", "<!Quivex>%REMOTE_ADDR%");
  WriteFile(root() + "/other.htm", "<!Quivex>%REMOTE_ADDR%");
  // With the switch at 0 the page reached through "/" comes back as raw text, tag included. The
  // next request shows that pages asked for by name are still expanded, with nine spaces for the
  // nine characters of the tag.
  EXPECT_EQ(Curl(Url("/")).body, "<!Quivex>%REMOTE_ADDR%");
  EXPECT_EQ(Curl(Url("/other.htm")).body, std::string(9, ' ') + "127.0.0.1");
}

}  // namespace
