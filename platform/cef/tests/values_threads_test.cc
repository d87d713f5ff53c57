// CEF values shared between threads: copies and reads on one thread while another writes stay consistent.
#include <gtest/gtest.h>

#include <thread>

#include "cef_process_message.h"

TEST(CefValuesThreads, CopyWhileAnotherThreadWrites) {
  auto shared = CefDictionaryValue::Create();
  shared->SetList("items", CefListValue::Create());
  auto items = shared->GetList("items");
  std::thread writer([&] {
    for (int k = 0; k < 2000; ++k) {
      items->SetInt(static_cast<size_t>(k % 50), k);
      if (k % 100 == 0) items->SetSize(10);
    }
  });
  size_t largest = 0;
  for (int k = 0; k < 500; ++k) {
    auto copy = shared->Copy(false);
    largest = std::max(largest, copy->GetList("items")->GetSize());
    auto message = CefProcessMessage::Create("m");
    message->GetArgumentList()->SetDictionary(0, copy);
  }
  writer.join();
  EXPECT_LE(largest, 50u);
  EXPECT_TRUE(items->IsValid());
}
