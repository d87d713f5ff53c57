// Descriptors of thousands of keys between CEF dictionaries and the simulated host: the host's key
// look-ups grow with the number of keys, and the keys come back in the dictionary's order.
#include <string>
#include <vector>

#include "descriptor_json.h"
#include "host_value_fixture.h"
#include "json_provider.h"

namespace halvyn_value::test {
namespace {

using ib::ActionDescriptorFacade;

using WideDescriptors = HostValueTest;

constexpr int kWideKeys = 4096;

std::string WideKey(int i) { return "k" + std::to_string(i); }

// Keys set in a page's order (k0, k1, ..., not byte order), numbers and texts in turn, and one nested
// object as wide.
CefRefPtr<CefDictionaryValue> WideDictionary() {
  CefRefPtr<CefDictionaryValue> inner = CefDictionaryValue::Create();
  CefRefPtr<CefDictionaryValue> d = CefDictionaryValue::Create();
  for (int i = 0; i < kWideKeys; ++i) {
    if (i % 2 == 0)
      d->SetDouble(WideKey(i), i + 0.5);
    else
      d->SetString(WideKey(i), "v" + std::to_string(i));
    inner->SetDouble(WideKey(i), i + 0.25);
  }
  d->SetDictionary("inner", inner);
  return d;
}

TEST_F(WideDescriptors, AWideDictionaryBecomesADescriptorWithOneHostLookUpPerKeyAndComesBackTheSame) {
  CefRefPtr<CefDictionaryValue> page = WideDictionary();
  const size_t probesBefore = imbrast::sim::DescriptorKeyProbes();
  ActionDescriptorFacade d = ib::DeserializeDescriptor(page);
  const size_t probes = imbrast::sim::DescriptorKeyProbes() - probesBefore;
  ASSERT_EQ(d.GetKeys().size(), static_cast<size_t>(kWideKeys + 1));
  // Each put looks its key up once; a scan of the members would make n * n / 2.
  EXPECT_LE(probes, size_t{4} * 2 * kWideKeys) << probes;

  // Read back member by member into a dictionary, which takes the host's order (k0, k1, ...) and
  // walks in its own.
  const size_t readBefore = imbrast::sim::DescriptorKeyProbes();
  CheckedCefDictionary written = CheckedCefDictionary::New();
  ib::DescriptorToJson(d, *ib::json::MakeCefConsumer(written));
  EXPECT_LE(imbrast::sim::DescriptorKeyProbes() - readBefore, size_t{4} * 2 * kWideKeys);
  CefRefPtr<CefDictionaryValue> back = written.Get();
  EXPECT_TRUE(back->IsEqual(page));
  CefDictionaryValue::KeyList pageKeys, backKeys;
  page->GetKeys(pageKeys);
  back->GetKeys(backKeys);
  EXPECT_EQ(backKeys, pageKeys);
  EXPECT_EQ(back->GetDictionary("inner")->GetDouble(WideKey(kWideKeys - 1)), kWideKeys - 0.75);
}

// Every key test of a wide dictionary, present keys and absent ones between them, against its key list.
TEST_F(WideDescriptors, KeyTestsOfAWideDictionaryFindEveryKeyAndNoOther) {
  CefRefPtr<CefDictionaryValue> d = WideDictionary();
  auto provider = ib::json::MakeCefDictionaryProvider(d);
  CefDictionaryValue::KeyList keys;
  d->GetKeys(keys);
  std::vector<std::string> expected;
  for (const CefString& k : keys) expected.push_back(k.ToString());
  EXPECT_EQ(provider->GetKeys(), expected);
  for (int i = 0; i < kWideKeys; ++i) {
    ASSERT_TRUE(provider->HasKey(WideKey(i).c_str())) << i;
    ASSERT_FALSE(provider->HasKey((WideKey(i) + "!").c_str())) << i;
  }
  EXPECT_TRUE(provider->HasKey("inner"));
  EXPECT_FALSE(provider->HasKey(""));
  EXPECT_FALSE(provider->HasKey(nullptr));
  EXPECT_FALSE(provider->HasKey("l"));
  EXPECT_EQ(provider->GetMapItem(WideKey(kWideKeys - 2).c_str())->GetNumber(), kWideKeys - 1.5);
  EXPECT_EQ(provider->GetMapItem("absent")->GetType(), ib::json::JsonKind::Null);
}

}  // namespace
}  // namespace halvyn_value::test
