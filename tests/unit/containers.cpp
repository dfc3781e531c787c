// The intrusive list and the hash map.  Leaks and use-after-free are left
// to AddressSanitizer; the tests check order, counts and ownership.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/hashmap.h"
#include "base/oci_malloc.h"
#include "base/oci_utils.h"

namespace {

/* ---- list ---- */

struct Item {
  int id;
  // The entry sits inside the record, not at its start, so ids reaches the owning Item through
  // le_owner with this member's name rather than by a cast.
  list_entry_t link;
};

// Reads the ring forward from the head's successor back to the head, then backward from its
// predecessor, inserting each id at the front so both vectors should list forward order. For [4 1
// 0 3 2] the backward walk meets 2 first and 4 last. A mismatch fails the calling test, but the
// forward list is still returned for the test's own check.
std::vector<int> ids(list_entry_t *head)
{
  std::vector<int> out;
  for (list_entry_t *it = le_next(head); it != head; it = le_next(it))
    out.push_back(le_owner(it, Item, link)->id);
  // The ring must read the same backwards.
  std::vector<int> back;
  for (list_entry_t *it = le_prev(head); it != head; it = le_prev(it))
    back.insert(back.begin(), le_owner(it, Item, link)->id);
  EXPECT_EQ(out, back) << "prev links disagree with next links";
  return out;
}

class ListTest : public ::testing::Test {
 protected:
  // Runs before each test, so every test starts from an empty head tagged 7 and five unlinked
  // items with ids 0 to 4, each first made a ring of its own.
  void SetUp() override
  {
    le_init(&head, 7);
    for (int i = 0; i < 5; i++) {
      items[i].id = i;
      le_init(&items[i].link, 1);
    }
  }
  list_entry_t head;
  Item items[5];
};

TEST_F(ListTest, InitMakesAnEmptyTaggedRing)
{
  EXPECT_TRUE(le_empty(&head));
  EXPECT_EQ(head.type, 7u);
  EXPECT_EQ(le_next(&head), &head);
  EXPECT_EQ(le_prev(&head), &head);
}

TEST_F(ListTest, AddAfterHeadIsFirstAddBeforeHeadIsLast)
{
  // On an empty ring, after the head and before it are the same place, so le_add yields [0]
  // whichever side it inserts on.
  le_add(&head, &items[0].link);           // [0]
  le_add_after(&head, &items[1].link);     // [1 0]
  le_add_before(&head, &items[2].link);    // [1 0 2]
  // Inserting beside an item rather than the head shows positions are relative to any entry.
  // Adding before item 1, which is first, puts the new entry between the head and it, so it
  // becomes first.
  le_add_after(&items[0].link, &items[3].link);   // [1 0 3 2]
  le_add_before(&items[1].link, &items[4].link);  // [4 1 0 3 2]
  EXPECT_FALSE(le_empty(&head));
  EXPECT_EQ(ids(&head), (std::vector<int>{4, 1, 0, 3, 2}));
}

TEST_F(ListTest, DelMakesTheEntryASingleRing)
{
  for (auto &it : items)
    le_add_before(&head, &it.link);
  le_del(&items[0].link);
  le_del(&items[4].link);
  le_del(&items[2].link);
  EXPECT_EQ(ids(&head), (std::vector<int>{1, 3}));
  // A removed entry is left as a ring of its own, so le_empty reports it just as it would an empty
  // head.
  EXPECT_TRUE(le_empty(&items[2].link));
  le_del(&items[1].link);
  le_del(&items[3].link);
  EXPECT_TRUE(le_empty(&head));
}

TEST_F(ListTest, RemovalDuringIteration)
{
  for (auto &it : items)
    le_add_before(&head, &it.link);
  list_entry_t *it, *tmp;
  // The walk keeps tmp as its second cursor so the body may unlink the current entry with le_del.
  // Ids 0, 2 and 4 go, leaving [1 3].
  le_for_each_safe(it, tmp, &head)
  {
    if (le_owner(it, Item, link)->id % 2 == 0)
      le_del(it);
  }
  EXPECT_EQ(ids(&head), (std::vector<int>{1, 3}));
}

TEST(ListFree, FreesEveryRecordAndTheHead)
{
  // Records begin with their entry, as le_free_list requires.
  struct Rec {
    list_entry_t link;
    int pos;
  };
  // The head is a Rec from the same allocator as the records, since le_free_list is expected to
  // free the head as well.
  auto *head = (Rec *)dvci_malloc(sizeof(Rec), "head");
  le_init(&head->link, 0);
  for (int i = 0; i < 4; i++) {
    auto *r = (Rec *)dvci_malloc(sizeof(Rec), "rec");
    r->pos = i;
    le_add_before(&head->link, &r->link);
  }
  le_free_list(&head->link);  // AddressSanitizer reports any record left

  auto *alone = (Rec *)dvci_malloc(sizeof(Rec), "alone");
  le_init(&alone->link, 0);
  le_free_list(&alone->link);
}

/* ---- hash map ---- */

int freed_keys, freed_values;
// The counters let map tests check how many keys and values reached the free callbacks;
// MapTest::SetUp zeroes them.
void count_free_key(void *k)
{
  freed_keys++;
  dvci_free(k);
}
void count_free_value(void *v)
{
  freed_values++;
  dvci_free(v);
}

class MapTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    freed_keys = freed_values = 0;
    map = createHashMap(nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(map, nullptr);
  }
  void TearDown() override
  {
    // CustomOperationsAreUsed clears the first map itself and stores its replacement here, so this
    // clears whichever map the fixture holds at the end.
    if (map)
      map->clear(map);
  }
  // The map owns copies of key and value.
  HashMap_t *owning()
  {
    // The returned map is not stored in map, so each test that calls this clears it itself.
    return createHashMap(nullptr, nullptr, count_free_key, count_free_value);
  }
  HashMap_t *map = nullptr;
};

TEST_F(MapTest, NewMapIsEmptyWithEightBucketsAndDefaults)
{
  EXPECT_EQ(map->size, 0);
  EXPECT_EQ(map->listsize, 8);
  for (int i = 0; i < map->listsize; i++) {
    EXPECT_EQ(map->entry[i].type, 2345u);
    EXPECT_TRUE(le_empty(&map->entry[i]));
  }
  EXPECT_EQ(map->hashcode, defaultHashCode);
  EXPECT_EQ(map->equal, defaultEqual);
  EXPECT_EQ(map->get(map, "missing"), nullptr);
  EXPECT_EQ(map->count(map, "missing"), 0);
}

// Eight entries fit the starting eight buckets, and the ninth raises the count to 16. Every key
// must then sit in the bucket its hash names for the new size, which the loop checks by walking
// that bucket's ring.
TEST_F(MapTest, NinthPutGrowsToSixteenAndKeepsEveryKey)
{
  static const char *keys[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"};
  int values[11];
  for (int i = 0; i < 8; i++) {
    values[i] = i;
    ASSERT_EQ(map->put(map, (void *)keys[i], &values[i]), 0);
  }
  EXPECT_EQ(map->listsize, 8);
  values[8] = 8;
  ASSERT_EQ(map->put(map, (void *)keys[8], &values[8]), 0);
  EXPECT_EQ(map->listsize, 16);
  EXPECT_EQ(map->size, 9);
  for (int i = 9; i < 11; i++) {
    values[i] = i;
    ASSERT_EQ(map->put(map, (void *)keys[i], &values[i]), 0);
  }
  for (int i = 0; i < 11; i++) {
    ASSERT_NE(map->get(map, keys[i]), nullptr) << keys[i];
    EXPECT_EQ(*(int *)map->get(map, keys[i]), i);
    // Each entry sits in the bucket its hash names.
    int b = map->hashcode(map, keys[i]);
    bool found = false;
    for (list_entry_t *it = map->entry[b].next; it != &map->entry[b]; it = it->next)
      found |= strcmp((char *)le_owner(it, hash_entry_t, list)->key, keys[i]) == 0;
    EXPECT_TRUE(found) << keys[i] << " not in bucket " << b;
  }
}

TEST_F(MapTest, DuplicateKeysNewestFirstRemoveTakesNewest)
{
  int first = 1, second = 2;
  char k1[] = "dup", k2[] = "dup";  // equal text, different pointers
  // With two distinct pointers of equal text, put keeps both entries instead of replacing one. So
  // size is 2 and get sees the newer, and each remove strips the newest remaining.
  ASSERT_EQ(map->put(map, k1, &first), 0);
  ASSERT_EQ(map->put(map, k2, &second), 0);
  EXPECT_EQ(map->size, 2);
  EXPECT_EQ(map->get(map, "dup"), &second);
  EXPECT_EQ(map->count(map, "dup"), 1);  // presence, not a number
  EXPECT_EQ(map->remove(map, "dup"), 0);
  EXPECT_EQ(map->size, 1);
  EXPECT_EQ(map->count(map, "dup"), 1);
  EXPECT_EQ(map->get(map, "dup"), &first);
  EXPECT_EQ(map->remove(map, "dup"), 0);
  EXPECT_EQ(map->count(map, "dup"), 0);
  EXPECT_EQ(map->size, 0);
}

TEST_F(MapTest, RemoveOfMissingKeyChangesNothing)
{
  int v = 0;
  ASSERT_EQ(map->put(map, (void *)"here", &v), 0);
  // A missing key still gives 0, so the return value does not tell whether anything was removed.
  EXPECT_EQ(map->remove(map, "absent"), 0);
  EXPECT_EQ(map->size, 1);
  EXPECT_EQ(map->get(map, "here"), &v);
}

TEST_F(MapTest, NullKeyIsAKeyOfItsOwn)
{
  int a = 1, b = 2;
  // Both keys land in bucket 0, since defaultHashCode gives 0 for a null key and for the empty
  // string in eight buckets. Only defaultEqual, which matches null to null alone, keeps them
  // apart.
  ASSERT_EQ(map->put(map, nullptr, &a), 0);
  ASSERT_EQ(map->put(map, (void *)"", &b), 0);
  EXPECT_EQ(map->get(map, nullptr), &a);
  EXPECT_EQ(map->get(map, ""), &b);
  EXPECT_EQ(map->remove(map, nullptr), 0);
  EXPECT_EQ(map->get(map, nullptr), nullptr);
  EXPECT_EQ(map->get(map, ""), &b);
}

TEST_F(MapTest, RemovalDuringIterationOfEveryBucket)
{
  HashMap_t *m = owning();
  ASSERT_NE(m, nullptr);
  // Twenty distinct keys, "0" to "19", each a copy the map frees through the counting callbacks;
  // the second "7" makes 21 entries.
  for (int i = 0; i < 20; i++)
    ASSERT_EQ(m->put(m, dv_strdup(std::to_string(i).c_str()), dv_strdup("v")), 0);
  ASSERT_EQ(m->put(m, dv_strdup("7"), dv_strdup("again")), 0);  // a duplicate
  int seen = 0;
  for (int b = 0; b < m->listsize; b++) {
    list_entry_t *it, *tmp;
    le_for_each_safe(it, tmp, &m->entry[b])
    {
      seen++;
      const char *key = (const char *)le_owner(it, hash_entry_t, list)->key;
      // Removing by key takes the newest equal entry, which is this one.
      ASSERT_EQ(m->remove(m, key), 0);
    }
  }
  // Each of the 21 entries is visited and removed once, each removal freeing one key and one
  // value.
  EXPECT_EQ(seen, 21);
  EXPECT_EQ(m->size, 0);
  EXPECT_EQ(freed_keys, 21);
  EXPECT_EQ(freed_values, 21);
  m->clear(m);
}

TEST_F(MapTest, ResetFreesOwnedEntriesAndKeepsBuckets)
{
  HashMap_t *m = owning();
  ASSERT_NE(m, nullptr);
  for (int i = 0; i < 12; i++)
    ASSERT_EQ(m->put(m, dv_strdup(std::to_string(i).c_str()),
                     i == 3 ? nullptr : dv_strdup("value")),
              0);
  EXPECT_EQ(m->listsize, 16);
  m->reset(m);
  EXPECT_EQ(m->size, 0);
  EXPECT_EQ(m->listsize, 16);
  EXPECT_EQ(freed_keys, 12);
  EXPECT_EQ(freed_values, 11);  // the NULL value is not passed on
  EXPECT_EQ(m->get(m, "1"), nullptr);
  // Usable again after reset.
  ASSERT_EQ(m->put(m, dv_strdup("x"), dv_strdup("y")), 0);
  EXPECT_STREQ((char *)m->get(m, "x"), "y");
  m->clear(m);  // frees the map; AddressSanitizer reports anything left
  // Clear frees the one entry added after reset: 12 + 1 keys and 11 + 1 values.
  EXPECT_EQ(freed_keys, 13);
  EXPECT_EQ(freed_values, 12);
}

TEST_F(MapTest, HashOfKnownKeys)
{
  const struct {
    const char *name;
    const char *key;
    int buckets;
    int bucket;
  } rows[] = {
      {"abc in 8", "abc", 8, 2},      // 96354 % 8
      {"abc in 11", "abc", 11, 5},    // 96354 % 11
      {"empty key", "", 8, 0},
      // Bytes of 0x80 and above count as negative: unsigned bytes would
      // give 8 and 4.
      {"high byte", "\xC3", 11, 9},
      {"high byte then a", "\xC3" "a", 11, 3},
  };
  for (const auto &r : rows) {
    // The bucket index depends on the bucket count, so each row first resizes the empty fixture
    // map; 0 means the resize succeeded.
    ASSERT_EQ(resetHashMap(map, r.buckets), 0);
    EXPECT_EQ(defaultHashCode(map, r.key), r.bucket) << r.name;
  }
  EXPECT_EQ(defaultHashCode(map, nullptr), 0);
  EXPECT_EQ(defaultHashCode(nullptr, "abc"), 0);
}

TEST(MapEquality, CStringsAndNulls)
{
  EXPECT_EQ(defaultEqual("a", "a"), 1);
  EXPECT_EQ(defaultEqual("a", "ab"), 0);
  EXPECT_EQ(defaultEqual(nullptr, nullptr), 1);
  EXPECT_EQ(defaultEqual(nullptr, "a"), 0);
  EXPECT_EQ(defaultEqual("a", nullptr), 0);
}

TEST(MapNull, OperationsOnNullMap)
{
  // On a null map, put, remove and resetHashMap return 1, get gives null and count 0, while reset
  // and clear simply return.
  EXPECT_EQ(defaultPut(nullptr, (void *)"k", nullptr), 1);
  EXPECT_EQ(defaultRemove(nullptr, "k"), 1);
  EXPECT_EQ(defaultGet(nullptr, "k"), nullptr);
  EXPECT_EQ(defaultCount(nullptr, "k"), 0);
  EXPECT_EQ(resetHashMap(nullptr, 16), 1);
  defaultReset(nullptr);
  defaultClear(nullptr);
}

TEST_F(MapTest, ResizeRefusesNoBuckets)
{
  int v = 0;
  ASSERT_EQ(map->put(map, (void *)"k", &v), 0);
  EXPECT_EQ(resetHashMap(map, 0), 1);
  EXPECT_EQ(map->listsize, 8);
  EXPECT_EQ(map->get(map, "k"), &v);
}

TEST_F(MapTest, CustomOperationsAreUsed)
{
  // The default map is cleared before its pointer is replaced; TearDown then clears the custom
  // one.
  map->clear(map);
  // Case-insensitive keys through caller-given hash and equality.
  auto hash = [](HashMap_t *m, const void *k) -> int {
    // "Name", "NAME" and "name" all have length 4, so they share bucket 4 % 8 = 4, and strcasecmp
    // equality then matches them.
    return (int)(strlen((const char *)k) % (size_t)m->listsize);
  };
  auto eq = [](const void *a, const void *b) -> int {
    return strcasecmp((const char *)a, (const char *)b) == 0;
  };
  map = createHashMap(hash, eq, nullptr, nullptr);
  ASSERT_NE(map, nullptr);
  int v = 5;
  ASSERT_EQ(map->put(map, (void *)"Name", &v), 0);
  EXPECT_EQ(map->get(map, "NAME"), &v);
  EXPECT_EQ(map->count(map, "name"), 1);
}

}  // namespace
