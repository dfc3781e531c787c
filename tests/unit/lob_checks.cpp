// LOB calls refused before any server traffic: handle and locator checks,
// piece and amount rules of writes and reads, and the locator byte format.
// The service context has no connection, so a call that got past its
// checks fails with "fail to stmt init" instead of the expected refusal.
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "oci.h"
#include "core/oci_bind_handle.h"
#include "core/oci_descriptor.h"
#include "core/oci_error_handle.h"
#include "core/oci_handle.h"
#include "lobs/oci_lob.h"
#include "core/oci_lob_handle.h"
#include "core/oci_svc_handle.h"
#include "base/oci_utils.h"

namespace {

// Builds an expected error text from the library's own prefix, so ora("22275: invalid LOB locator
// specified\n") gives that prefix, a dash, then the rest. The tests compare whole strings, so a
// different prefix would fail every case that uses it.
std::string ora(const std::string &rest) {
  return std::string(dvci_ora_prefix()) + "-" + rest;
}

// Each test gets a new environment, an error handle, a service context that never connects, and
// one LOB descriptor. Because nothing connects, a call that passes its argument checks ends with
// "fail to stmt init". The tests use that text as the sign that a call was accepted.
class LobChecks : public ::testing::Test {
protected:
  void SetUp() override {
    // The environment is created first because the error handle, the service context and the
    // locator are all allocated from it. A failed ASSERT here stops the test before any case runs.
    ASSERT_EQ(OCIEnvCreate(&env, OCI_DEFAULT, nullptr, nullptr, nullptr,
                           nullptr, 0, nullptr),
              OCI_SUCCESS);
    ASSERT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&err),
                             OCI_HTYPE_ERROR, 0, nullptr),
              OCI_SUCCESS);
    ASSERT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&svc),
                             OCI_HTYPE_SVCCTX, 0, nullptr),
              OCI_SUCCESS);
    ASSERT_EQ(OCIDescriptorAlloc(env, reinterpret_cast<void **>(&loc),
                                 OCI_DTYPE_LOB, 0, nullptr),
              OCI_SUCCESS);
  }
  // Only the environment handle is freed here; the handles and the descriptor allocated from it
  // are not freed one by one.
  void TearDown() override { OCIHandleFree(env, OCI_HTYPE_ENV); }

  // Locator bytes: header announcing `size` payload bytes, then `payload`.
  void set_locator(ub2 dty, const std::string &payload, ub4 size) {
    // Fills the fixture's own locator. Tests that need some other locator call fill_locator
    // directly.
    fill_locator(loc, dty, payload, size);
  }
  // The header is 40 bytes: the magic at offset 0, version 1 at 4, a zero word at 32, and the
  // announced payload size at 36; the payload follows from offset 40. data_length counts the bytes
  // actually written, not the announced size. So size 4 with payload "abc" gives data_length 43
  // while the header asks for 44, which is the mismatch LocatorLongerThanItsBufferIsRefused relies
  // on.
  static void fill_locator(OCILobLocator *loc, ub2 dty,
                           const std::string &payload, ub4 size) {
    // A zero return is taken to mean the buffer now holds at least 40 + payload bytes. A failed
    // ASSERT inside this void helper only returns from the helper, not from the calling test.
    ASSERT_EQ(
        OCIDataHandleBufferCheck(loc, static_cast<ub4>(40 + payload.size())),
        0);
    // Each word is copied as 4 bytes in host byte order through a ub4 local. Header bytes 8 to 31
    // are not written here.
    ub4 magic = dvoci::lob::kLocatorMagic, version = 1, zero = 0;
    memcpy(loc->buffer, &magic, 4);
    memcpy(loc->buffer + 4, &version, 4);
    memcpy(loc->buffer + 32, &zero, 4);
    memcpy(loc->buffer + 36, &size, 4);
    memcpy(loc->buffer + 40, payload.data(), payload.size());
    // isInit and dty are set after the bytes, so the locator reads as an initialised one of the
    // given type with exactly the bytes laid out above.
    loc->data_length = static_cast<ub4>(40 + payload.size());
    loc->isInit = 1;
    loc->dty = dty;
  }

  // Reads the error handle's fields directly instead of going through OCIErrorGet, so a test sees
  // exactly the code and text the call stored.
  sb4 code() const { return err->err_code; }
  std::string text() const { return err->err_message; }

  // All four start null and are filled in SetUp.
  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  OCISvcCtx *svc = nullptr;
  OCILobLocator *loc = nullptr;
};

// Every server call on a locator fresh from OCIDescriptorAlloc.
TEST_F(LobChecks, FreshLocatorIsRefused) {
  // These are output targets for the calls; their values are never checked.
  boolean flag = 0;
  ub4 len = 0;
  oraub8 len2 = 0;
  // Each case holds a name for SCOPED_TRACE, the call captured by reference, and the expected code
  // and text. Open, Close, IsOpen, GetLength and Trim2 expect 22275 with the prefixed text.
  // GetLength2, FreeTemporary and CharSetForm expect 602 with the call's own text. All eight
  // return OCI_INVALID_HANDLE.
  struct Case {
    const char *name;
    std::function<sword()> call;
    sb4 code;
    std::string text;
  } cases[] = {
      {"Open", [&] { return OCILobOpen(svc, err, loc, OCI_LOB_READONLY); },
       22275, ora("22275: invalid LOB locator specified\n")},
      {"Close", [&] { return OCILobClose(svc, err, loc); }, 22275,
       ora("22275: invalid LOB locator specified\n")},
      {"IsOpen", [&] { return OCILobIsOpen(svc, err, loc, &flag); }, 22275,
       ora("22275: invalid LOB locator specified\n")},
      {"GetLength", [&] { return OCILobGetLength(svc, err, loc, &len); }, 22275,
       ora("22275: invalid LOB locator specified\n")},
      {"Trim2", [&] { return OCILobTrim2(svc, err, loc, 1); }, 22275,
       ora("22275: invalid LOB locator specified\n")},
      {"GetLength2", [&] { return OCILobGetLength2(svc, err, loc, &len2); },
       602, "OCILobGetLength2 error with OCI_INVALID_HANDLE"},
      {"FreeTemporary", [&] { return OCILobFreeTemporary(svc, err, loc); }, 602,
       "OCILobFreeTemporary error with OCI_INVALID_HANDLE"},
      {"CharSetForm", [&] { return OCILobCharSetForm(env, err, loc, nullptr); },
       602, "OCILobCharSetForm with invalid handle"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The code is reset so that a code left by an earlier case cannot satisfy the check. The text
    // is not reset, and every case here expects a non-empty one.
    err->err_code = 0;
    EXPECT_EQ(c.call(), OCI_INVALID_HANDLE);
    EXPECT_EQ(code(), c.code);
    EXPECT_EQ(text(), c.text);
  }
}

// NULL and wrong-type handles: -2, and the call's text when the error
// handle is usable.
TEST_F(LobChecks, NullAndWrongHandles) {
  // A valid 3-byte BLOB locator, so each refusal below can only come from the one bad argument in
  // that case.
  set_locator(SQLT_BLOB, "abc", 3);
  // Live handles of the wrong type: the environment passed as a service context and the error
  // handle passed as a locator.
  OCISvcCtx *not_svc = reinterpret_cast<OCISvcCtx *>(env);
  OCILobLocator *not_loc = reinterpret_cast<OCILobLocator *>(err);
  // amt and buf are the amount and the 4-byte buffer used by the read and write cases.
  ub4 amt = 1, len = 0;
  char buf[4];
  struct Case {
    const char *name;
    std::function<sword()> call;
    const char *text; // NULL: nothing recorded
  } cases[] = {
      {"Open no svc", [&] { return OCILobOpen(nullptr, err, loc, 1); },
       "OCILobOpen error with OCI_INVALID_HANDLE"},
      {"Open no err", [&] { return OCILobOpen(svc, nullptr, loc, 1); },
       nullptr},
      {"Open env as svc", [&] { return OCILobOpen(not_svc, err, loc, 1); },
       "OCILobOpen error with OCI_INVALID_HANDLE"},
      {"Close wrong loc", [&] { return OCILobClose(svc, err, not_loc); },
       "OCILobClose error with OCI_INVALID_HANDLE"},
      {"GetLength no loc",
       [&] { return OCILobGetLength(svc, err, nullptr, &len); },
       "OCILobGetLength error with OCI_INVALID_HANDLE"},
      {"CreateTemporary env as svc",
       [&] { return OCILobCreateTemporary(not_svc, err, loc, 0, 1, 1, 0, 10); },
       "OCILobCreateTemporary error with OCI_INVALID_HANDLE"},
      {"Read no amount",
       [&] {
         // The amount pointer is null while every other argument is valid.
         return OCILobRead(svc, err, loc, nullptr, 1, buf, 4, nullptr, nullptr,
                           0, 0);
       },
       "OCILobRead error with OCI_INVALID_HANDLE"},
      {"Read2 no amounts",
       [&] {
         // Both the byte and the character amount pointers are null.
         return OCILobRead2(svc, err, loc, nullptr, nullptr, 1, buf, 4, 0,
                            nullptr, nullptr, 0, 0);
       },
       "OCILobRead2 error with OCI_INVALID_HANDLE"},
      {"Write env as svc",
       [&] {
         // Everything is valid except the service context, which is the environment.
         return OCILobWrite(not_svc, err, loc, &amt, 1, buf, 1, 0, nullptr,
                            nullptr, 0, 0);
       },
       "OCILobWrite error with OCI_INVALID_HANDLE"},
      {"Write2 no amounts",
       [&] {
         // The Write2 counterpart of "Read2 no amounts", with both amount pointers null.
         return OCILobWrite2(svc, err, loc, nullptr, nullptr, 1, buf, 1, 0,
                             nullptr, nullptr, 0, 0);
       },
       "OCILobWrite error with OCI_INVALID_HANDLE"},
      {"IsTemporary no env",
       [&] {
         // f is written only by the call; the test does not read it.
         boolean f;
         return OCILobIsTemporary(nullptr, err, loc, &f);
       },
       "OCILobIsTemporary error with OCI_INVALID_HANDLE"},
      {"LocatorIsInit wrong loc",
       [&] {
         boolean f;
         // The error handle is passed as the locator to a call that takes the environment, not the
         // service context.
         return OCILobLocatorIsInit(env, err, not_loc, &f);
       },
       "OCILobLocatorIsInit error with OCI_INVALID_HANDLE"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Both code and message are cleared, because "Open no err" expects an empty text. With no
    // error handle nothing can be recorded, so a text left by the previous case would otherwise
    // remain. This test checks only the return value and the text.
    err->err_code = 0;
    err->err_message[0] = '\0';
    EXPECT_EQ(c.call(), OCI_INVALID_HANDLE);
    EXPECT_EQ(text(), c.text ? c.text : "");
  }
}

// Pointers that are not a live LOB locator: one freed with
// OCIDescriptorFree (the environment uses the library's own allocator, so
// its memory is really returned), a heap block laid out like an
// initialised locator whose buffer pointer leads nowhere, and a live
// descriptor of another kind.  Every entry point that takes a locator
// refuses each with -2 (and its invalid-handle text) without reading a
// byte of it; the forged block's wild buffer would fault if it were read.
TEST_F(LobChecks, FreedAndForeignLocatorsAreRefusedUnread) {
  // freed is allocated, filled as a 3-byte CLOB, then freed with its own type. The pointer is kept
  // so every entry point is handed a locator that was once initialised and is now gone.
  OCILobLocator *freed = nullptr;
  ASSERT_EQ(OCIDescriptorAlloc(env, reinterpret_cast<void **>(&freed),
                               OCI_DTYPE_LOB, 0, nullptr),
            OCI_SUCCESS);
  fill_locator(freed, SQLT_CLOB, "abc", 3);
  ASSERT_EQ(OCIDescriptorFree(freed, OCI_DTYPE_LOB), OCI_SUCCESS);

  // calloc zeroes every field; only the type, the init flag, the LOB type and the buffer fields
  // are then set.
  auto *forged =
      static_cast<OCILobLocator *>(calloc(1, sizeof(OCILobLocator)));
  ASSERT_NE(forged, nullptr);
  forged->type = OCI_DTYPE_LOB;
  forged->isInit = 1;
  forged->dty = SQLT_CLOB;
  forged->buffer = reinterpret_cast<char *>(16);
  forged->buffer_length = 4096;
  // 43 is 40 header bytes plus 3, the same length the freed locator had.
  forged->data_length = 43;

  // A live descriptor of another kind, later passed where a LOB locator is expected.
  void *stamp = nullptr;
  ASSERT_EQ(OCIDescriptorAlloc(env, &stamp, OCI_DTYPE_TIMESTAMP, 0, nullptr),
            OCI_SUCCESS);

  // Pairs a name with each pointer. The timestamp is cast so the same call table can take it.
  struct Ptr {
    const char *name;
    OCILobLocator *p;
  } ptrs[] = {{"freed", freed},
              {"forged", forged},
              {"timestamp", static_cast<OCILobLocator *>(stamp)}};

  using Call = std::function<sword(OCILobLocator *)>;
  // amt and a8 are 3, matching the 3 bytes that the write cases pass from buf. st stays null
  // unless GetLobData makes a statement, which is checked after the loops.
  boolean flag = 0;
  ub1 form = 0;
  ub4 len = 0, amt = 3;
  oraub8 len2 = 0, a8 = 3, c8 = 0, srv = 0;
  char buf[8] = {0};
  int prepared = 0, truncated = 0;
  MYSQL_STMT *st = nullptr;
  // Each call takes the locator as an argument, so one table runs against all three pointers.
  struct Case {
    const char *name;
    Call call;
    const char *text;
  } cases[] = {
      {"Open", [&](OCILobLocator *l) { return OCILobOpen(svc, err, l, 1); },
       "OCILobOpen error with OCI_INVALID_HANDLE"},
      {"Close", [&](OCILobLocator *l) { return OCILobClose(svc, err, l); },
       "OCILobClose error with OCI_INVALID_HANDLE"},
      {"IsOpen",
       [&](OCILobLocator *l) { return OCILobIsOpen(svc, err, l, &flag); },
       "OCILobIsOpen error with OCI_INVALID_HANDLE"},
      {"GetLength",
       [&](OCILobLocator *l) { return OCILobGetLength(svc, err, l, &len); },
       "OCILobGetLength error with OCI_INVALID_HANDLE"},
      {"GetLength2",
       [&](OCILobLocator *l) { return OCILobGetLength2(svc, err, l, &len2); },
       "OCILobGetLength2 error with OCI_INVALID_HANDLE"},
      {"Trim", [&](OCILobLocator *l) { return OCILobTrim(svc, err, l, 1); },
       "OCILobTrim2 error with OCI_INVALID_HANDLE"},
      {"Trim2", [&](OCILobLocator *l) { return OCILobTrim2(svc, err, l, 1); },
       "OCILobTrim2 error with OCI_INVALID_HANDLE"},
      {"CreateTemporary",
       [&](OCILobLocator *l) {
         // The session duration and the implicit form are values
         // CreateTemporaryRefusesDurationsAndForms shows are accepted, so a refusal here can only
         // come from the locator.
         return OCILobCreateTemporary(svc, err, l, 0, SQLCS_IMPLICIT,
                                      OCI_TEMP_CLOB, 0, OCI_DURATION_SESSION);
       },
       "OCILobCreateTemporary error with OCI_INVALID_HANDLE"},
      {"FreeTemporary",
       [&](OCILobLocator *l) { return OCILobFreeTemporary(svc, err, l); },
       "OCILobFreeTemporary error with OCI_INVALID_HANDLE"},
      {"IsTemporary",
       [&](OCILobLocator *l) { return OCILobIsTemporary(env, err, l, &flag); },
       "OCILobIsTemporary error with OCI_INVALID_HANDLE"},
      {"LocatorIsInit",
       [&](OCILobLocator *l) {
         return OCILobLocatorIsInit(env, err, l, &flag);
       },
       "OCILobLocatorIsInit error with OCI_INVALID_HANDLE"},
      {"CharSetForm",
       [&](OCILobLocator *l) { return OCILobCharSetForm(env, err, l, &form); },
       "OCILobCharSetForm with invalid handle"},
      {"Read",
       [&](OCILobLocator *l) {
         return OCILobRead(svc, err, l, &amt, 1, buf, sizeof buf, nullptr,
                           nullptr, 0, 0);
       },
       "OCILobRead error with OCI_INVALID_HANDLE"},
      {"Read2",
       [&](OCILobLocator *l) {
         return OCILobRead2(svc, err, l, &a8, &c8, 1, buf, sizeof buf,
                            OCI_ONE_PIECE, nullptr, nullptr, 0, 0);
       },
       "OCILobRead2 error with OCI_INVALID_HANDLE"},
      {"Write",
       [&](OCILobLocator *l) {
         return OCILobWrite(svc, err, l, &amt, 1, buf, 3, OCI_ONE_PIECE,
                            nullptr, nullptr, 0, 0);
       },
       "OCILobWrite error with OCI_INVALID_HANDLE"},
      {"Write2",
       [&](OCILobLocator *l) {
         return OCILobWrite2(svc, err, l, &a8, &c8, 1, buf, 3, OCI_ONE_PIECE,
                             nullptr, nullptr, 0, 0);
       },
       "OCILobWrite error with OCI_INVALID_HANDLE"},
      {"AttrSet empty LOB",
       [&](OCILobLocator *l) {
         // Passes the pointer as the handle of an OCIAttrSet for OCI_ATTR_LOBEMPTY, with a null
         // value and size 0.
         return OCIAttrSet(l, OCI_DTYPE_LOB, nullptr, 0, OCI_ATTR_LOBEMPTY,
                           err);
       },
       "OCISetLobAttr get a invalid handle"},
      // The exported helpers behind the calls.
      {"ReadReturn",
       [&](OCILobLocator *l) { return dvoci::lob::read_return(err, nullptr, l); },
       "read_return error with OCI_INVALID_HANDLE"},
      {"GetLobData",
       [&](OCILobLocator *l) {
         // prepared, truncated, a8 and srv are outputs. The address of st is passed so that any
         // statement the call made would show up there.
         return GetLobData(svc, &st, err, l, &prepared, 1, buf, sizeof buf,
                           &a8, &srv, &truncated);
       },
       "GetLobData error with OCI_INVALID_HANDLE"},
      {"ReadNonStream",
       [&](OCILobLocator *l) {
         return dvoci::lob::read_buffer(svc, err, l, &a8, 1, buf, sizeof buf,
                                    nullptr, nullptr, 1, &srv);
       },
       "read_buffer error with OCI_INVALID_HANDLE"},
      {"ReadStream",
       [&](OCILobLocator *l) {
         return dvoci::lob::read_stream(svc, err, l, &a8, buf, sizeof buf, nullptr,
                                 nullptr, 1, &srv);
       },
       "read_stream error with OCI_INVALID_HANDLE"},
      {"DVOCILobWrite",
       [&](OCILobLocator *l) {
         return DVOCILobWrite(svc, err, l, &a8, 1, buf, 3, OCI_ONE_PIECE,
                              nullptr, nullptr, 0, 0);
       },
       "DVOCILobWrite error with OCI_INVALID_HANDLE"},
      {"DVOCILobWrite2",
       [&](OCILobLocator *l) {
         return DVOCILobWrite2(svc, err, l, &a8, 1, buf, 3, OCI_ONE_PIECE,
                               nullptr, nullptr, 0, 0, &srv);
       },
       "DVOCILobWrite2 error with OCI_INVALID_HANDLE"},
      {"DVOCILobStreamWrite",
       [&](OCILobLocator *l) {
         // A first piece would start a stream on the locator if the call got that far.
         return DVOCILobStreamWrite(svc, err, l, &a8, &c8, buf, 3,
                                    OCI_FIRST_PIECE, nullptr, nullptr, 0, 0,
                                    &srv);
       },
       "DVOCILobStreamWrite error with OCI_INVALID_HANDLE"},
      {"DVOCIBlobStreamWrite",
       [&](OCILobLocator *l) {
         return DVOCIBlobStreamWrite(svc, err, l, &a8, &c8, buf, 3,
                                     OCI_FIRST_PIECE, nullptr, nullptr, 0, 0,
                                     &srv);
       },
       "DVOCIBlobStreamWrite error with OCI_INVALID_HANDLE"},
      {"DVCIHandleLobWrite",
       [&](OCILobLocator *l) {
         return DVCIHandleLobWrite(svc, err, l, &a8, 1, buf, 3, &srv,
                                   OCI_ONE_PIECE, nullptr, nullptr, 0, 0);
       },
       "DVCIHandleLobWrite error with OCI_INVALID_HANDLE"},
  };
  // 3 pointers times 26 cases gives 78 calls, each expected to return OCI_INVALID_HANDLE.
  for (const Ptr &p : ptrs) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(p.name) + " " + c.name);
      err->err_code = 0;
      err->err_message[0] = '\0';
      EXPECT_EQ(c.call(p.p), OCI_INVALID_HANDLE);
      // Here every case expects code 602, including the five that give 22275 for a fresh locator.
      EXPECT_EQ(code(), 602);
      EXPECT_EQ(text(), c.text);
    }
    SCOPED_TRACE(p.name);
    // -1 is a sentinel: lobIsEmpty must return -1 and leave the output untouched.
    int empty = -1;
    EXPECT_EQ(lobIsEmpty(p.p, &empty), -1);
    EXPECT_EQ(empty, -1);
  }
  EXPECT_EQ(st, nullptr); // no client statement was made

  // Freeing the freed locator again, or the forged one, is refused too;
  // the timestamp is not freed as a locator.
  EXPECT_EQ(OCIDescriptorFree(freed, OCI_DTYPE_LOB), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIDescriptorFree(forged, OCI_DTYPE_LOB), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIDescriptorFree(stamp, OCI_DTYPE_LOB), OCI_INVALID_HANDLE);
  // The timestamp is freed once with its own type. A second free of the same pointer must then be
  // refused.
  EXPECT_EQ(OCIDescriptorFree(stamp, OCI_DTYPE_TIMESTAMP), OCI_SUCCESS);
  EXPECT_EQ(OCIDescriptorFree(stamp, OCI_DTYPE_TIMESTAMP), OCI_INVALID_HANDLE);
  // The forged block was neither read nor written.
  EXPECT_EQ(forged->buffer, reinterpret_cast<char *>(16));
  EXPECT_EQ(forged->data_length, 43u);
  // The forged block came from calloc, so it goes back with free, not OCIDescriptorFree.
  free(forged);
}

// A header that announces more bytes than the buffer holds is not sent
// (it would be read past the buffer).
TEST_F(LobChecks, LocatorLongerThanItsBufferIsRefused) {
  // The header announces 4 bytes but only 3 follow, so data_length is 43 while the header needs
  // 44. GetLength refuses this with 22275 before any traffic, and send_length returns false.
  set_locator(SQLT_BLOB, "abc", 4);
  ub4 len = 0;
  EXPECT_EQ(OCILobGetLength(svc, err, loc, &len), OCI_INVALID_HANDLE);
  EXPECT_EQ(code(), 22275);
  unsigned long n = 0;
  EXPECT_FALSE(dvoci::lob::send_length(*loc, &n));
  set_locator(SQLT_BLOB, "abc", 3);
  // With the announced size matching, send_length gives the full data_length: 40 + 3 = 43.
  EXPECT_TRUE(dvoci::lob::send_length(*loc, &n));
  EXPECT_EQ(n, 43u);
  // A locator without payload is sent as its 40-byte header.
  set_locator(SQLT_BLOB, "", 0);
  EXPECT_TRUE(dvoci::lob::send_length(*loc, &n));
  EXPECT_EQ(n, 40u);
}

TEST_F(LobChecks, EmptinessOfLocatorBytes) {
  // lobIsEmpty returns -1 for a null locator and for a descriptor with no bytes. Otherwise it
  // returns 0 and sets empty to 1 when the announced payload is 0, and to 0 when it is 1.
  int empty = -1;
  EXPECT_EQ(lobIsEmpty(nullptr, &empty), -1);
  EXPECT_EQ(lobIsEmpty(loc, &empty), -1); // no bytes yet
  set_locator(SQLT_CLOB, "", 0);
  EXPECT_EQ(lobIsEmpty(loc, &empty), 0);
  EXPECT_EQ(empty, 1);
  set_locator(SQLT_CLOB, "x", 1);
  EXPECT_EQ(lobIsEmpty(loc, &empty), 0);
  EXPECT_EQ(empty, 0);
}

// Every case returns OCI_ERROR. Refused cases give 21608. Accepted cases get past the checks and
// stop at "fail to stmt init". Form 4 is accepted and 5 is refused; of the durations tried, only
// the session duration is accepted. The locator is not reset between cases, and the two accepted
// cases come last.
TEST_F(LobChecks, CreateTemporaryRefusesDurationsAndForms) {
  struct Case {
    const char *name;
    ub1 csfrm;
    OCIDuration duration;
    bool refused;
  } cases[] = {
      {"transaction", 1, OCI_DURATION_TRANS, true},
      {"call", 1, OCI_DURATION_CALL, true},
      {"form 5", 5, OCI_DURATION_SESSION, true},
      {"form 4", 4, OCI_DURATION_SESSION, false},
      {"session", 1, OCI_DURATION_SESSION, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    err->err_code = 0;
    EXPECT_EQ(OCILobCreateTemporary(svc, err, loc, 0, c.csfrm, OCI_TEMP_CLOB, 0,
                                    c.duration),
              OCI_ERROR);
    if (c.refused) {
      EXPECT_EQ(text(), ora("21608: duration is invalid for this function\n"));
    } else {
      // Accepted: the locator got the empty locator and the type, and the
      // call failed only for want of a connection.
      EXPECT_EQ(text(), "fail to stmt init");
      // An accepted call has already written the empty locator: 40 header bytes and the CLOB type.
      EXPECT_EQ(loc->dty, SQLT_CLOB);
      ASSERT_EQ(loc->data_length, 40u);
      // Checks the first eight of those 40 bytes against a fixed header.
      EXPECT_EQ(memcmp(loc->buffer, "!BOL\x01\0\0\0", 8), 0);
    }
  }
}

// Only BLOB (1) and CLOB (2) temporaries exist: any other LOB type is
// refused before the locator is touched.
TEST_F(LobChecks, CreateTemporaryRefusesOtherLobTypes) {
  // lobtype takes each int from the list as a ub1. After each refusal, data_length 0 and isInit 0
  // show the fresh descriptor was not written.
  for (ub1 lobtype : {0, 3, 7, 255}) {
    SCOPED_TRACE(static_cast<int>(lobtype));
    err->err_code = 0;
    EXPECT_EQ(OCILobCreateTemporary(svc, err, loc, 0, 1, lobtype, 0,
                                    OCI_DURATION_SESSION),
              OCI_ERROR);
    EXPECT_EQ(text(), ora("24801: illegal parameter value in OCI lob function"));
    EXPECT_EQ(loc->data_length, 0u);
    EXPECT_EQ(loc->isInit, 0);
  }
  // a BLOB goes on (and fails only for want of a connection)
  EXPECT_EQ(OCILobCreateTemporary(svc, err, loc, 0, 1, OCI_TEMP_BLOB, 0,
                                  OCI_DURATION_SESSION),
            OCI_ERROR);
  EXPECT_EQ(text(), "fail to stmt init");
  EXPECT_EQ(loc->dty, SQLT_BLOB);
}

TEST_F(LobChecks, CharSetFormAndQueries) {
  // form starts at 9, a sentinel that shows whether a BLOB writes to it.
  set_locator(SQLT_BLOB, "a", 1);
  ub1 form = 9;
  EXPECT_EQ(OCILobCharSetForm(env, err, loc, &form), OCI_SUCCESS);
  EXPECT_EQ(form, 9); // a BLOB leaves it alone
  // Only the type changes to CLOB; the locator bytes stay the same.
  loc->dty = SQLT_CLOB;
  EXPECT_EQ(OCILobCharSetForm(env, err, loc, &form), OCI_SUCCESS);
  EXPECT_EQ(form, SQLCS_IMPLICIT);
  // A null output pointer is refused with 24801, not with an invalid handle.
  EXPECT_EQ(OCILobCharSetForm(env, err, loc, nullptr), OCI_ERROR);
  EXPECT_EQ(text(), ora("24801: illegal parameter value in OCI lob function"));
  boolean flag = 7;
  // A locator filled by set_locator counts as initialised and not temporary; flag starts at 7 so
  // both writes can be seen.
  EXPECT_EQ(OCILobLocatorIsInit(env, err, loc, &flag), OCI_SUCCESS);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(OCILobIsTemporary(env, err, loc, &flag), OCI_SUCCESS);
  EXPECT_EQ(flag, 0);
  // Free of a LOB that is not temporary.
  EXPECT_EQ(OCILobFreeTemporary(svc, err, loc), OCI_INVALID_HANDLE);
}

// Read arguments: buffer, offset and piece rules.
TEST_F(LobChecks, ReadArguments) {
  // A 6-byte BLOB; offsets count from 1 and amt asks for 3 bytes.
  set_locator(SQLT_BLOB, "abcdef", 6);
  char buf[8];
  ub4 amt = 3;
  oraub8 bytes = 3, zero = 0;
  const std::string illegal =
      ora("24801: illegal parameter value in OCI lob function");
  // Every case returns OCI_ERROR. The first four fail the general argument checks with 24801. The
  // two Read2 piece cases fail with the call's own "error with param" text. Only the first piece
  // gets past all checks.
  struct Case {
    const char *name;
    std::function<sword()> call;
    std::string text;
  } cases[] = {
      {"no buffer",
       [&] {
         return OCILobRead(svc, err, loc, &amt, 1, nullptr, 8, nullptr, nullptr,
                           0, 0);
       },
       illegal},
      {"buffer length 0",
       [&] {
         return OCILobRead(svc, err, loc, &amt, 1, buf, 0, nullptr, nullptr, 0,
                           0);
       },
       illegal},
      {"offset 0",
       [&] {
         return OCILobRead(svc, err, loc, &amt, 0, buf, 8, nullptr, nullptr, 0,
                           0);
       },
       illegal},
      {"Read2 offset 0",
       [&] {
         return OCILobRead2(svc, err, loc, &bytes, nullptr, 0, buf, 8, 0,
                            nullptr, nullptr, 0, 0);
       },
       illegal},
      {"Read2 next piece without stream",
       [&] {
         return OCILobRead2(svc, err, loc, &bytes, nullptr, 1, buf, 8,
                            OCI_NEXT_PIECE, nullptr, nullptr, 0, 0);
       },
       "OCILobRead2 error with param"},
      {"Read2 one piece of nothing",
       [&] {
         return OCILobRead2(svc, err, loc, &zero, nullptr, 1, buf, 8,
                            OCI_ONE_PIECE, nullptr, nullptr, 0, 0);
       },
       "OCILobRead2 error with param"},
      // Past the checks: only the missing connection stops it.
      {"Read2 first piece",
       [&] {
         return OCILobRead2(svc, err, loc, &bytes, nullptr, 1, buf, 8,
                            OCI_FIRST_PIECE, nullptr, nullptr, 0, 0);
       },
       "fail to stmt init"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), OCI_ERROR);
    EXPECT_EQ(text(), c.text);
  }
  // An empty LOB reads nothing and succeeds without a connection.
  set_locator(SQLT_BLOB, "", 0);
  // amt goes in as 5 and must come back as 0: an empty LOB reports that no bytes were read and
  // needs no server call.
  amt = 5;
  EXPECT_EQ(OCILobRead(svc, err, loc, &amt, 1, buf, 8, nullptr, nullptr, 0, 0),
            OCI_SUCCESS);
  EXPECT_EQ(amt, 0u);
}

// Write arguments: pieces, offsets, amounts and forms; each limit beside the
// value just past it.
TEST_F(LobChecks, WriteArguments) {
  // An empty CLOB, with ten digits in buf.
  set_locator(SQLT_CLOB, "", 0);
  char buf[64] = "0123456789";
  const std::string illegal =
      ora("24801: illegal parameter value in OCI lob function");
  const std::string less =
      ora("24811: less data provided for writing than indicated");
  // write varies the amount, offset, buffer length and piece. write2 fixes offset 1, a 10-byte
  // buffer and one piece, and varies the byte amount, the character amount and the form.
  auto write = [&](ub4 amount, ub4 offset, ub4 bufl, ub1 piece) {
    ub4 a = amount;
    return OCILobWrite(svc, err, loc, &a, offset, buf, bufl, piece, nullptr,
                       nullptr, 0, 0);
  };
  auto write2 = [&](oraub8 bytes, oraub8 chars, ub1 form) {
    oraub8 b = bytes, c = chars;
    return OCILobWrite2(svc, err, loc, &b, &c, 1, buf, 10, OCI_ONE_PIECE,
                        nullptr, nullptr, 0, form);
  };
  // Limits sit beside their neighbours. An amount of 6 over a 5-byte buffer is refused with 24811,
  // while 5 is accepted. 2^31 characters fails the INT32_MAX check, while 2^31-1 passes it and is
  // then refused because only 10 bytes are given.
  struct Case {
    const char *name;
    std::function<sword()> call;
    std::string text;
  } cases[] = {
      {"next piece without stream",
       [&] { return write(5, 1, 5, OCI_NEXT_PIECE); },
       ora("24804: Lob read/write functions called while another OCI LOB "
           "read/write streaming is "
           "in progress")},
      {"last piece without stream",
       [&] { return write(5, 1, 5, OCI_LAST_PIECE); },
       ora("24804: Lob read/write functions called while another OCI LOB "
           "read/write streaming is "
           "in progress")},
      {"piece 4", [&] { return write(5, 1, 5, 4); },
       ora("24854: invalid pieceinfo provided")},
      {"offset 0", [&] { return write(5, 0, 5, OCI_ONE_PIECE); }, illegal},
      {"amount past buffer", [&] { return write(6, 1, 5, OCI_ONE_PIECE); },
       less},
      {"amount equal to buffer", [&] { return write(5, 1, 5, OCI_ONE_PIECE); },
       "fail to stmt init"},
      {"Write2 both amounts 0", [&] { return write2(0, 0, 1); }, illegal},
      {"Write2 national form on a CLOB",
       [&] { return write2(5, 0, SQLCS_NCHAR); },
       ora("24806: LOB form mismatch")},
      {"Write2 form 3", [&] { return write2(5, 0, 3); },
       ora("24806: LOB form mismatch")},
      {"Write2 amount 2^31", [&] { return write2(0, 2147483648ULL, 1); },
       "DVCILobWrite not support data execeed INT32_MAX"},
      // Past the limit check, then refused by the dispatcher.
      {"Write2 amount 2^31-1", [&] { return write2(0, 2147483647ULL, 1); },
       less},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), OCI_ERROR);
    EXPECT_EQ(text(), c.text);
  }
  // None of these cases may leave a write stream started on the locator.
  EXPECT_EQ(loc->is_stream_write, 0);
}

// Inside a running write stream only a next piece shorter than what remains
// and a last piece covering it are accepted.
TEST_F(LobChecks, WriteStreamPieces) {
  // The stream state is set by hand: the service context is marked as writing, and the locator has
  // written 40 of 100 bytes, so 60 remain. A next piece must be shorter than 60 (59 passes, 60 is
  // refused with 24811). A last piece must cover all 60 (59 is refused with 24801). A new first
  // piece is refused with 24801.
  set_locator(SQLT_BLOB, "", 0);
  svc->oci_lobwrite_func_status = DVOCI_LOB_WRITE_WRITE;
  char buf[64] = {0};
  const std::string illegal =
      ora("24801: illegal parameter value in OCI lob function");
  const std::string less =
      ora("24811: less data provided for writing than indicated");
  struct Case {
    const char *name;
    ub1 piece;
    ub4 bufl;
    std::string text;
  } cases[] = {
      {"next piece completing", OCI_NEXT_PIECE, 60, less},
      {"next piece short of it", OCI_NEXT_PIECE, 59, ""},
      {"last piece short", OCI_LAST_PIECE, 59, illegal},
      {"last piece covering", OCI_LAST_PIECE, 60, ""},
      {"first piece again", OCI_FIRST_PIECE, 59, illegal},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The state is reset on each pass because an accepted piece may have moved it on.
    loc->is_stream_write = 1;
    loc->total_write = 100;
    loc->write_count = 40;
    loc->offset_write = 1;
    // Cleared so the accepted cases compare against text written by this call.
    err->err_message[0] = '\0';
    // amt matches total_write, the stream's announced size.
    ub4 amt = 100;
    EXPECT_EQ(OCILobWrite(svc, err, loc, &amt, 1, buf, c.bufl, c.piece, nullptr,
                          nullptr, 0, 0),
              OCI_ERROR);
    if (!c.text.empty()) {
      EXPECT_EQ(text(), c.text);
      // A refused piece must not count its bytes as written.
      EXPECT_EQ(loc->write_count, 40u);
    } else {
      // Accepted: it went on to the statement layer, which has no connection.
      EXPECT_NE(text(), illegal);
      EXPECT_NE(text(), less);
    }
  }
}

} // namespace
