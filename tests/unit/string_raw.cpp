// OCIString and OCIRaw values and the byte-string case conversion.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/oci_env_handle.h"
#include "core/oci_error_handle.h"
#include "core/oci_handle.h"
#include "values/oci_string.h"

namespace {

// Allocation callbacks that count live blocks and can refuse the n-th
// allocation from now.
struct Heap {
  // Blocks handed out and not yet freed; a refused allocation does not count.
  int live = 0;
  // Allocations counted since the last fail_allocation, and only while fail_at is nonzero.
  int allocs = 0;
  int fail_at = 0;  // 0: never; k: the k-th allocation returns NULL
};

void *heap_malloc(void *ctx, size_t size)
{
  Heap *h = static_cast<Heap *>(ctx);
  // With fail_at 2, the first call sets allocs to 1 and succeeds, and the second sets it to 2 and
  // returns NULL without touching live.
  if (h->fail_at != 0 && ++h->allocs == h->fail_at)
    return nullptr;
  h->live++;
  return std::malloc(size);
}

void *heap_realloc(void *ctx, void *p, size_t size)
{
  // Reallocation replaces one block with another, so the live count is left as is.
  return std::realloc(p, size);
}

void heap_free(void *ctx, void *p)
{
  // Freeing NULL does not lower the count, matching free's no-op on NULL.
  if (p != nullptr)
    static_cast<Heap *>(ctx)->live--;
  std::free(p);
}

class StringRaw : public ::testing::Test {
protected:
  void SetUp() override
  {
    // The environment routes all its allocations through the counting callbacks, with the Heap as
    // their context.
    ASSERT_EQ(dvoci::env_create_basic(&env, OCI_DEFAULT, &heap, heap_malloc, heap_realloc, heap_free), 0);
    void *e = nullptr;
    ASSERT_EQ(dvoci::handle_alloc(env, &e, OCI_HTYPE_ERROR), 0);
    err = static_cast<OCIError *>(e);
    // The baseline is taken after the environment and error handle exist, so TearDown can check
    // that each test gave back every value it made.
    base = heap.live;
  }
  void TearDown() override
  {
    // After the test's own values are checked, freeing the environment must bring the count to
    // zero, covering the error handle too.
    EXPECT_EQ(heap.live, base) << "values leaked or freed twice";
    dvoci::handle_free(env, OCI_HTYPE_ENV);
    EXPECT_EQ(heap.live, 0);
  }
  // Refuse the k-th allocation from now on.
  void fail_allocation(int k)
  {
    // Resetting allocs makes k count from this call on, not from environment setup.
    heap.allocs = 0;
    heap.fail_at = k;
  }

  sword assign(const std::string &text, OCIString **s)
  {
    return OCIStringAssignText(env, err, reinterpret_cast<const OraText *>(text.data()),
                               static_cast<ub4>(text.size()), s);
  }
  static std::string text_of(const OCIString *s)
  {
    // The text is read by data_length, so the terminating zero byte is not part of it.
    return std::string(reinterpret_cast<const char *>(s->ptr), s->data_length);
  }

  Heap heap;
  int base = 0;
  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
};

TEST_F(StringRaw, AssignTextReusesOrReplacesTheBuffer)
{
  OCIString *s = nullptr;
  ASSERT_EQ(assign("abc", &s), OCI_SUCCESS);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->data_length, 3u);
  // Size is the length plus one for the zero byte: 3 bytes give 4.
  EXPECT_EQ(s->size, 4u);
  EXPECT_EQ(s->ptr[3], 0);
  EXPECT_EQ(OCIStringSize(env, s), 3u);
  EXPECT_EQ(OCIStringPtr(env, s), s->ptr);
  ub4 alloc = 0;
  EXPECT_EQ(OCIStringAllocSize(env, err, s, &alloc), OCI_SUCCESS);
  EXPECT_EQ(alloc, 4u);

  OraText *first = s->ptr;
  // Two bytes plus a zero fit in the 4-byte buffer, so the pointer and size stay and the zero
  // moves to index 2.
  ASSERT_EQ(assign("ab", &s), OCI_SUCCESS);  // fits: same buffer, size kept
  EXPECT_EQ(s->ptr, first);
  EXPECT_EQ(s->size, 4u);
  EXPECT_EQ(text_of(s), "ab");
  EXPECT_EQ(s->ptr[2], 0);

  // Five bytes need 6, more than 4, so a new 6-byte buffer replaces the old one.
  ASSERT_EQ(assign("abcde", &s), OCI_SUCCESS);  // does not fit: new buffer
  EXPECT_EQ(s->size, 6u);
  EXPECT_EQ(text_of(s), "abcde");
  EXPECT_EQ(s->ptr[5], 0);

  // Empty text frees the value and nulls the pointer; a null text does the same even with length
  // 5.
  ASSERT_EQ(assign("", &s), OCI_SUCCESS);  // empty: released
  EXPECT_EQ(s, nullptr);
  ASSERT_EQ(assign("x", &s), OCI_SUCCESS);
  ASSERT_EQ(OCIStringAssignText(env, err, nullptr, 5, &s), OCI_SUCCESS);
  EXPECT_EQ(s, nullptr);
}

TEST_F(StringRaw, AssignFromValue)
{
  OCIString *a = nullptr, *b = nullptr;
  ASSERT_EQ(assign("hello", &a), OCI_SUCCESS);
  ASSERT_EQ(OCIStringAssign(env, err, a, &b), OCI_SUCCESS);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(b->ptr, a->ptr);
  EXPECT_EQ(text_of(b), "hello");
  EXPECT_EQ(b->ptr[5], 0);

  // Empty and NULL sources release the target.
  OCIString *empty = nullptr;
  ASSERT_EQ(assign("e", &empty), OCI_SUCCESS);
  // Forcing data_length to 0 gives an empty but still allocated source, since assigning "" would
  // free it instead.
  empty->data_length = 0;
  ASSERT_EQ(OCIStringAssign(env, err, empty, &b), OCI_SUCCESS);
  EXPECT_EQ(b, nullptr);
  ASSERT_EQ(OCIStringAssign(env, err, a, &b), OCI_SUCCESS);
  ASSERT_EQ(OCIStringAssign(env, err, nullptr, &b), OCI_SUCCESS);
  EXPECT_EQ(b, nullptr);

  // A value assigned to itself keeps its text.
  ASSERT_EQ(OCIStringAssign(env, err, a, &a), OCI_SUCCESS);
  EXPECT_EQ(text_of(a), "hello");
  string_free_memory(env, err, a);
  string_free_memory(env, err, empty);
}

TEST_F(StringRaw, SourceInsideTheTargetBuffer)
{
  OCIRaw *r = nullptr;
  const ub1 bytes[] = {1, 2, 3, 4};
  ASSERT_EQ(OCIRawAssignBytes(env, err, bytes, 4, &r), OCI_SUCCESS);
  // Shorter: the same buffer, overlapping copy.
  ASSERT_EQ(OCIRawAssignBytes(env, err, r->ptr + 1, 3, &r), OCI_SUCCESS);
  // Three bytes from inside a 5-byte buffer fit, so they are copied within it and a zero written
  // after them: 2, 3, 4, 0.
  EXPECT_EQ(std::memcmp(r->ptr, "\2\3\4", 4), 0);
  // The whole buffer (size bytes) needs a new one: copied before the old goes.
  ASSERT_EQ(OCIRawAssignBytes(env, err, r->ptr, r->size, &r), OCI_SUCCESS);
  EXPECT_EQ(r->data_length, 5u);
  EXPECT_EQ(std::memcmp(r->ptr, "\2\3\4\0\0", 6), 0);
  raw_free_memory(env, err, r);
}

TEST_F(StringRaw, RawHoldsAnyBytes)
{
  OCIRaw *r = nullptr;
  const ub1 bytes[] = {0x00, 0xFF};
  ASSERT_EQ(OCIRawAssignBytes(env, err, bytes, 2, &r), OCI_SUCCESS);
  EXPECT_EQ(OCIRawSize(env, r), 2u);
  // A raw value also gets one extra byte, written as zero even though 0x00 can occur in the data.
  EXPECT_EQ(r->size, 3u);
  ub1 *p = OCIRawPtr(env, r);
  EXPECT_EQ(p[0], 0x00);
  EXPECT_EQ(p[1], 0xFF);
  EXPECT_EQ(p[2], 0x00);

  OCIRaw *copy = nullptr;
  ASSERT_EQ(OCIRawAssignRaw(env, err, r, &copy), OCI_SUCCESS);
  EXPECT_EQ(std::memcmp(copy->ptr, bytes, 2), 0);
  ub4 alloc = 0;
  EXPECT_EQ(OCIRawAllocSize(env, err, copy, &alloc), OCI_SUCCESS);
  EXPECT_EQ(alloc, 3u);
  // A null source empties the target, and so does a zero byte count.
  ASSERT_EQ(OCIRawAssignRaw(env, err, nullptr, &copy), OCI_SUCCESS);
  EXPECT_EQ(copy, nullptr);
  ASSERT_EQ(OCIRawAssignBytes(env, err, bytes, 0, &r), OCI_SUCCESS);
  EXPECT_EQ(r, nullptr);
}

TEST_F(StringRaw, Resize)
{
  OCIString *s = nullptr;
  ASSERT_EQ(assign("abc", &s), OCI_SUCCESS);  // size 4
  OraText *buf = s->ptr;
  // Resize keeps the buffer when the new length plus a zero byte fits, but resets the data length
  // to 0 without clearing the bytes.
  ASSERT_EQ(OCIStringResize(env, err, 3, &s), OCI_SUCCESS);  // 3 bytes and a zero byte fit
  EXPECT_EQ(s->ptr, buf);
  EXPECT_EQ(s->size, 4u);
  EXPECT_EQ(s->data_length, 0u);
  EXPECT_EQ(std::memcmp(s->ptr, "abc", 3), 0);  // the bytes stay

  // 4 bytes do not fit beside the zero byte: a new value.
  ASSERT_EQ(OCIStringResize(env, err, 4, &s), OCI_SUCCESS);
  // Length 4 needs 5, beyond 4, so a new buffer of 5; length 10 gives 11.
  EXPECT_EQ(s->size, 5u);
  EXPECT_EQ(s->data_length, 0u);
  ASSERT_EQ(OCIStringResize(env, err, 10, &s), OCI_SUCCESS);
  EXPECT_EQ(s->size, 11u);
  string_free_memory(env, err, s);

  OCIRaw *r = nullptr;
  // Resizing a null raw value creates one, with room for 1 byte plus the zero.
  ASSERT_EQ(OCIRawResize(env, err, 1, &r), OCI_SUCCESS);  // from NULL
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->size, 2u);
  raw_free_memory(env, err, r);
}

// Resize to 0 frees the value (record and buffer) and sets the pointer to
// NULL, also for a value whose buffer would hold 0 bytes; the freed pointer
// is no value any more and is refused unread.
TEST_F(StringRaw, ResizeToZeroFreesTheValue)
{
  const int before = heap.live;
  OCIString *s = nullptr;
  ASSERT_EQ(assign("abc", &s), OCI_SUCCESS);
  OCIString *const freed = s;
  ASSERT_EQ(OCIStringResize(env, err, 0, &s), OCI_SUCCESS);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(heap.live, before) << "record and buffer given back";
  EXPECT_FALSE(dvoci::varlen::is_live(freed, dvoci::varlen::Kind::String));
  OCIString *stale = freed;
  // The freed pointer is refused with OCI_INVALID_HANDLE without being read, and the caller's
  // variable is left unchanged.
  EXPECT_EQ(OCIStringResize(env, err, 8, &stale), OCI_INVALID_HANDLE);
  EXPECT_EQ(stale, freed);
  EXPECT_EQ(heap.live, before);
  ASSERT_EQ(OCIStringResize(env, err, 0, &s), OCI_SUCCESS);  // NULL stays NULL
  EXPECT_EQ(s, nullptr);

  const ub1 bytes[] = {0x00, 0xFF};
  OCIRaw *r = nullptr;
  ASSERT_EQ(OCIRawAssignBytes(env, err, bytes, 2, &r), OCI_SUCCESS);
  OCIRaw *const freed_raw = r;
  ASSERT_EQ(OCIRawResize(env, err, 0, &r), OCI_SUCCESS);
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(heap.live, before);
  EXPECT_FALSE(dvoci::varlen::is_live(freed_raw, dvoci::varlen::Kind::Raw));
  // Resizing a null value to zero is a no-op that still succeeds.
  ASSERT_EQ(OCIRawResize(env, err, 0, &r), OCI_SUCCESS);
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(heap.live, before);
}

TEST_F(StringRaw, MissingArguments)
{
  OCIString *s = nullptr;
  ASSERT_EQ(assign("abc", &s), OCI_SUCCESS);
  OCIRaw *r = nullptr;
  const OraText t[] = "x";
  ub4 alloc = 0;
  // Passing a handle of another type checks that the environment is verified by type, not only for
  // null.
  OCIEnv *wrong_env = reinterpret_cast<OCIEnv *>(err);  // a live handle of another type

  // Assign calls report bad arguments as OCI_ERROR, while resize and alloc-size calls below use
  // OCI_INVALID_HANDLE, and the pointer and size getters return NULL and 0.
  EXPECT_EQ(OCIStringAssignText(nullptr, err, t, 1, &s), OCI_ERROR);
  EXPECT_EQ(OCIStringAssignText(env, nullptr, t, 1, &s), OCI_ERROR);
  EXPECT_EQ(OCIStringAssignText(env, err, t, 1, nullptr), OCI_ERROR);
  EXPECT_EQ(OCIStringAssignText(wrong_env, err, t, 1, &s), OCI_ERROR);
  EXPECT_EQ(OCIStringAssign(nullptr, err, s, &s), OCI_ERROR);
  EXPECT_EQ(OCIStringAssign(env, nullptr, s, &s), OCI_ERROR);
  EXPECT_EQ(OCIStringAssign(env, err, s, nullptr), OCI_ERROR);
  EXPECT_EQ(OCIRawAssignBytes(nullptr, err, t, 1, &r), OCI_ERROR);
  EXPECT_EQ(OCIRawAssignBytes(env, nullptr, t, 1, &r), OCI_ERROR);
  EXPECT_EQ(OCIRawAssignRaw(env, err, r, nullptr), OCI_ERROR);
  EXPECT_EQ(OCIStringResize(nullptr, err, 5, &s), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIStringResize(env, err, 5, nullptr), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIRawResize(wrong_env, err, 5, &r), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIStringAllocSize(nullptr, err, s, &alloc), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIStringAllocSize(env, nullptr, s, &alloc), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIStringAllocSize(env, err, nullptr, &alloc), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIStringAllocSize(env, err, s, nullptr), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIRawAllocSize(env, err, nullptr, &alloc), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIStringPtr(nullptr, s), nullptr);
  EXPECT_EQ(OCIStringPtr(env, nullptr), nullptr);
  EXPECT_EQ(OCIStringSize(nullptr, s), 0u);
  EXPECT_EQ(OCIStringSize(env, nullptr), 0u);
  EXPECT_EQ(OCIRawPtr(env, nullptr), nullptr);
  EXPECT_EQ(OCIRawSize(env, nullptr), 0u);
  EXPECT_EQ(text_of(s), "abc");  // nothing above touched the value
  EXPECT_EQ(r, nullptr);
  // Freeing a null value succeeds.
  EXPECT_EQ(string_free_memory(env, err, nullptr), OCI_SUCCESS);
  string_free_memory(env, err, s);
}

TEST_F(StringRaw, LengthsThatCannotBeStored)
{
  OCIString *s = nullptr;
  ASSERT_EQ(assign("abc", &s), OCI_SUCCESS);
  // length + 1 does not fit in the size field: refused before anything is read.
  const OraText t[] = "x";
  // UB4MAXVAL plus one wraps to 0 in a ub4, so both calls are refused before the text is read and
  // s keeps "abc".
  EXPECT_EQ(OCIStringAssignText(env, err, t, UB4MAXVAL, &s), OCI_ERROR);
  EXPECT_EQ(OCIStringResize(env, err, UB4MAXVAL, &s), OCI_ERROR);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(text_of(s), "abc");
  string_free_memory(env, err, s);
}

TEST_F(StringRaw, AllocationFailures)
{
  OCIString *s = nullptr;
  // The first allocation is the record, so nothing is made and s stays null.
  fail_allocation(1);  // the record
  EXPECT_EQ(assign("abc", &s), OCI_ERROR);
  EXPECT_EQ(s, nullptr);

  // The record succeeds and the buffer fails, leaving a zeroed record in s.
  fail_allocation(2);  // the buffer: a record without a buffer is left
  EXPECT_EQ(assign("abc", &s), OCI_ERROR);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->ptr, nullptr);
  EXPECT_EQ(s->size, 0u);
  EXPECT_EQ(s->data_length, 0u);
  fail_allocation(0);
  // The existing record is reused, so only the buffer is allocated.
  ASSERT_EQ(assign("abc", &s), OCI_SUCCESS);  // the record is reused
  EXPECT_EQ(text_of(s), "abc");

  // Eight bytes need 9, more than the 4 held, so the old buffer is freed first and the only
  // allocation, the new buffer, fails.
  fail_allocation(1);  // a larger buffer: the old one is released
  EXPECT_EQ(assign("abcdefgh", &s), OCI_ERROR);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->ptr, nullptr);
  EXPECT_EQ(s->size, 0u);

  fail_allocation(2);  // resize: new record, no buffer
  // Per these expectations resize allocates a new record (the first allocation) before its buffer
  // (the second), which fails here.
  EXPECT_EQ(OCIStringResize(env, err, 8, &s), OCI_ERROR);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->ptr, nullptr);
  fail_allocation(0);
  string_free_memory(env, err, s);
}

TEST_F(StringRaw, FreeWithoutEnvironmentOnlyClears)
{
  OCIString *s = nullptr;
  ASSERT_EQ(assign("abc", &s), OCI_SUCCESS);
  OraText *buf = s->ptr;
  // Without an environment the record's fields are only cleared and the buffer is not freed.
  EXPECT_EQ(string_free_memory(nullptr, err, s), OCI_SUCCESS);
  EXPECT_EQ(s->ptr, nullptr);
  EXPECT_EQ(s->size, 0u);
  EXPECT_EQ(s->data_length, 0u);
  // The test returns the buffer itself so the live count still matches base in TearDown.
  env->user_free(env->user_ctx, buf);  // still ours to release
  EXPECT_EQ(string_free_memory(env, err, s), OCI_SUCCESS);
}

// Only ASCII letters change case; the neighbours @, [, ` and { stay, and so do the bytes of
// non-ASCII characters.
TEST(CaseConversion, AsciiLettersOnly)
{
  const struct {
    const char *src;
    ub4 flag;
    const char *expected;
  } cases[] = {
      {"Hello, World!", OCI_NLS_UPPERCASE, "HELLO, WORLD!"},
      {"Hello, World!", OCI_NLS_LOWERCASE, "hello, world!"},
      {"az@[`{AZ", OCI_NLS_UPPERCASE, "AZ@[`{AZ"},
      {"az@[`{AZ", OCI_NLS_LOWERCASE, "az@[`{az"},
      {"\xc3\xa9t\xc3\xa9", OCI_NLS_UPPERCASE, "\xc3\xa9T\xc3\xa9"},  // other bytes unchanged
      {"", OCI_NLS_UPPERCASE, ""},
  };
  int handle = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.src);
    OraText dst[32];
    // Prefilling with '#' makes EXPECT_STREQ fail unless a terminating zero is written right after
    // the converted bytes.
    std::memset(dst, '#', sizeof dst);
    size_t n = OCIMultiByteStrCaseConversion(&handle, dst, reinterpret_cast<const OraText *>(c.src), c.flag);
    EXPECT_EQ(n, std::strlen(c.expected));
    EXPECT_STREQ(reinterpret_cast<const char *>(dst), c.expected);
  }
  OraText dst[4];
  // A null handle, destination or source each returns 0 bytes written.
  EXPECT_EQ(OCIMultiByteStrCaseConversion(nullptr, dst, reinterpret_cast<const OraText *>("a"), 0), 0u);
  EXPECT_EQ(OCIMultiByteStrCaseConversion(&handle, nullptr, reinterpret_cast<const OraText *>("a"), 0), 0u);
  EXPECT_EQ(OCIMultiByteStrCaseConversion(&handle, dst, nullptr, 0), 0u);
}

}  // namespace
