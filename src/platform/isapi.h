#pragma once
// The web server's filter and extension interfaces: the records that the server and this
// module hand each other, their callbacks and the constants the module uses.
//
// On Windows they are the system's own (httpfilt.h, httpext.h). Elsewhere this header
// declares them with the same names, member order and callback signatures; only the
// members the module reads or writes are declared, and a host fills the rest with zero.
#include <cstddef>
#include <cstdint>

#include "platform/console.h"

// The revision of both interfaces that this module speaks and reports in its version
// records (1.0), whatever newer revision the system's headers know.
constexpr uint32_t QUIVEX_FILTER_REVISION = 0x00010000;
constexpr uint32_t QUIVEX_EXTENSION_VERSION = 0x00010000;

#ifdef _WIN32
#include "platform/win32/windows_headers.h"

#include <httpext.h>
#include <httpfilt.h>

#else

#define WINAPI
using DWORD = uint32_t;
using BOOL = int;
using HCONN = void*;
using LPSTR = char*;
using LPVOID = void*;
using LPDWORD = DWORD*;

// Filter side ------------------------------------------------------------------------

constexpr DWORD SF_NOTIFY_SECURE_PORT    = 0x00000001;
constexpr DWORD SF_NOTIFY_NONSECURE_PORT = 0x00000002;
constexpr DWORD SF_NOTIFY_END_OF_REQUEST = 0x00000080;
constexpr DWORD SF_NOTIFY_SEND_RAW_DATA  = 0x00000400;
constexpr DWORD SF_NOTIFY_URL_MAP        = 0x00001000;
constexpr DWORD SF_NOTIFY_ORDER_LOW      = 0x00020000;

constexpr DWORD SF_STATUS_REQ_NEXT_NOTIFICATION = 0x08000002;

constexpr size_t SF_MAX_FILTER_DESC_LEN = 257;

// One per connection, owned by the server. pFilterContext keeps its value from the URL-map
// notification of a request to the send-raw-data notifications of the same request.
struct HTTP_FILTER_CONTEXT {
  DWORD cbSize;
  DWORD Revision;
  void* ServerContext;   // the server's own per-connection data
  DWORD ulReserved;
  BOOL fIsSecurePort;
  void* pFilterContext;  // the filter's slot: the read position in the expanded text
  // Copies the named server variable into buffer. *size is the buffer size on entry and
  // the value's size (terminator included) on return; false when the server does not know
  // the variable or the value does not fit.
  BOOL(WINAPI* GetServerVariable)(HTTP_FILTER_CONTEXT* pfc, LPSTR name, LPVOID buffer,
                                  LPDWORD size);
  // A block of size bytes that the server frees when the request is over, or null.
  void*(WINAPI* AllocMem)(HTTP_FILTER_CONTEXT* pfc, DWORD size, DWORD reserved);
};

// SF_NOTIFY_URL_MAP: a changed physical path is the file the server then opens.
struct HTTP_FILTER_URL_MAP {
  const char* pszURL;
  char* pszPhysicalPath;
  DWORD cbPathBuff;
};

// SF_NOTIFY_SEND_RAW_DATA: outgoing bytes; changing the pointer and the length changes what
// is sent. The header block of the response comes before the body data.
struct HTTP_FILTER_RAW_DATA {
  void* pvInData;
  DWORD cbInData;
  DWORD cbInBuffer;
  DWORD dwReserved;
};

struct HTTP_FILTER_VERSION {
  DWORD dwServerFilterVersion;
  DWORD dwFilterVersion;
  char lpszFilterDesc[SF_MAX_FILTER_DESC_LEN];
  DWORD dwFlags;
};

// Extension side ---------------------------------------------------------------------

constexpr DWORD HSE_STATUS_SUCCESS = 1;
constexpr DWORD HSE_REQ_SEND_RESPONSE_HEADER = 3;
constexpr size_t HSE_MAX_EXT_DLL_NAME_LEN = 256;

struct EXTENSION_CONTROL_BLOCK {
  DWORD cbSize;
  DWORD dwVersion;
  HCONN ConnID;
  DWORD dwHttpStatusCode;
  char* lpszMethod;
  char* lpszQueryString;
  char* lpszPathInfo;
  char* lpszPathTranslated;  // the page file
  DWORD cbTotalBytes;        // request body size announced by the client
  DWORD cbAvailable;         // body bytes already received, at lpbData
  unsigned char* lpbData;
  char* lpszContentType;
  BOOL(WINAPI* GetServerVariable)(HCONN conn, LPSTR name, LPVOID buffer, LPDWORD size);
  // Sends *bytes body bytes synchronously.
  BOOL(WINAPI* WriteClient)(HCONN conn, LPVOID buffer, LPDWORD bytes, DWORD reserved);
  // HSE_REQ_SEND_RESPONSE_HEADER: buffer is the status line text or null (the server's
  // default status), data the header text ending with the empty line.
  BOOL(WINAPI* ServerSupportFunction)(HCONN conn, DWORD request, LPVOID buffer, LPDWORD size,
                                      LPDWORD data);
};

struct HSE_VERSION_INFO {
  DWORD dwExtensionVersion;
  char lpszExtensionDesc[HSE_MAX_EXT_DLL_NAME_LEN];
};

// Loader notifications passed to DllMain.
constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;
constexpr DWORD DLL_THREAD_DETACH = 3;

#endif

// Exported entry points of the module, as a host finds them by name.
using PFN_GetFilterVersion = BOOL(WINAPI*)(HTTP_FILTER_VERSION*);
using PFN_HttpFilterProc = DWORD(WINAPI*)(HTTP_FILTER_CONTEXT*, DWORD notificationType,
                                          void* notification);
using PFN_GetExtensionVersion = BOOL(WINAPI*)(HSE_VERSION_INFO*);
using PFN_HttpExtensionProc = DWORD(WINAPI*)(EXTENSION_CONTROL_BLOCK*);
using PFN_SetDebugMode = BOOL (*)(ConsoleHandle console);
