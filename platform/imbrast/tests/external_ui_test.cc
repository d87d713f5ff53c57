// The External UI suite: initialise, callback table, pump bracket, folders, files, base64,
// preferences, access tokens, locale and scale.
#include <cstring>

#include "host_fixture.h"

namespace imbrast::test {
namespace {

using ExternalUI = HostTest;

// The tests call the External UI suite through the fixture's ui table and read or preset the
// simulator's state in sim::UI() to see what the host recorded or to choose its answer. The
// fixture resets that state around a test, so a preset such as initReply does not reach the next
// one. Blocks, handles, strings and descriptors that the suite hands out belong to the test, which
// gives them back through the suite for their kind, because TearDown counts what is still live.
// OnState and OnToken play the plug-in's callbacks.
int32_t OnState(int32_t state) { return state + 1; }

TEST_F(ExternalUI, InitialiseRecordsTheIcuFlagAndAnswersTheReply) {
  IBExternalUIInit init{0, 0, 0, 1};
  ASSERT_EQ(ui->Initialize(&init), 0);
  EXPECT_EQ(init.reply, 1);
  EXPECT_EQ(sim::UI().icuDataMissing, 1);
  // The call returns 0 with either answer, so a refusal shows only in reply. That field still
  // holds 1 from the first call, so the 0 below must have been written by the second.
  sim::UI().initReply = 0;
  ASSERT_EQ(ui->Initialize(&init), 0);
  EXPECT_EQ(init.reply, 0);
}

TEST_F(ExternalUI, CallbackTableIsKeptAndHandedBack) {
  IBHostCallbackTable table{};
  ASSERT_EQ(ui->GetCallbackTable(&table), 0);
  EXPECT_EQ(table.version, 3);
  // A slot is an untyped pointer and must be cast back to the function's own type before it is
  // called; 2 going in and 3 coming out shows that the pointer survived the round trip.
  table.entries[0] = reinterpret_cast<void*>(&OnState);
  ASSERT_EQ(ui->SetCallbackTable(&table), 0);
  IBHostCallbackTable back{};
  ASSERT_EQ(ui->GetCallbackTable(&back), 0);
  EXPECT_EQ(reinterpret_cast<IBHostStateProc>(back.entries[0])(2), 3);
  table.version = 2;
  EXPECT_EQ(ui->SetCallbackTable(&table), kIBErrParam);
}

TEST_F(ExternalUI, PumpBracketCountsRoundsAndFlagsNesting) {
  ui->PumpBracket(0);  // a close without an open is harmless
  ui->PumpBracket(1);
  ui->PumpBracket(0);
  EXPECT_EQ(sim::UI().pumpRounds, 1);
  EXPECT_FALSE(sim::UI().pumpBracketMisuse);
  ui->PumpBracket(1);
  ui->PumpBracket(1);
  EXPECT_TRUE(sim::UI().pumpBracketMisuse);
}

TEST_F(ExternalUI, FoldersAreHostBlocksFreedThroughTheBasicSuite) {
  sim::UI().folders[3] = "/home/user/Documents";
  char16_t* path = nullptr;
  ASSERT_EQ(ui->GetFolder(3, &path), 0);
  EXPECT_EQ(std::u16string(path), u"/home/user/Documents");
  EXPECT_EQ(sim::CountLiveHandles().blocks, 1u);
  basic->FreeBlock(path);
  // Folder 4 was not preset. path still holds the address just freed, so the null below shows that
  // a failed call clears its output.
  EXPECT_EQ(ui->GetFolder(4, &path), kIBErrFileNotFound);
  EXPECT_EQ(path, nullptr);
}

TEST_F(ExternalUI, Base64RoundTripsThroughHostHandles) {
  const char text[] = "any carnal pleas";
  IBHandle encoded = nullptr, decoded = nullptr;
  ASSERT_EQ(ui->Base64Encode(static_cast<int32_t>(std::strlen(text)), text, 0, &encoded), 0);
  int32_t n = 0;
  void* p = nullptr;
  handles->GetSize(encoded, &n);
  handles->Lock(encoded, &p);
  std::string b64(static_cast<char*>(p), static_cast<size_t>(n));
  handles->Unlock(encoded);
  // The 16 bytes make five groups of three and one byte over: 5 * 4 + 4 = 24 characters, the last
  // two of them padding.
  EXPECT_EQ(b64, "YW55IGNhcm5hbCBwbGVhcw==");
  ASSERT_EQ(ui->Base64Decode(n, b64.data(), &decoded), 0);
  handles->GetSize(decoded, &n);
  handles->Lock(decoded, &p);
  EXPECT_EQ(std::string(static_cast<char*>(p), static_cast<size_t>(n)), text);
  handles->Unlock(decoded);
  for (IBHandle h : {encoded, decoded}) handles->Dispose(h);
  IBHandle bad = nullptr;
  // '*' is outside the base64 alphabet, and the next input has five characters, with data after
  // its padding. Both are refused with bad left null, so there is nothing to dispose of.
  EXPECT_EQ(ui->Base64Decode(4, "a*==", &bad), kIBErrParam);
  EXPECT_EQ(ui->Base64Decode(5, "YQ==Y", &bad), kIBErrParam);
  EXPECT_EQ(bad, nullptr);
}

TEST_F(ExternalUI, PanelPreferencesArePerPanel) {
  IBDescriptor prefs = NewDesc();
  desc->PutInteger(prefs, K("wdth"), 320);
  ASSERT_EQ(ui->SetPanelPreferences(kIBClassNull, 7, prefs), 0);
  IBDescriptor seven = nullptr, eight = nullptr;
  ASSERT_EQ(ui->GetPanelPreferences(kIBClassNull, 7, &seven), 0);
  // Nothing was stored for panel 8, yet the call succeeds with an empty descriptor that must be
  // freed like the others. count starts at 1 below so that the 0 has to come from GetCount.
  ASSERT_EQ(ui->GetPanelPreferences(kIBClassNull, 8, &eight), 0);
  int32_t w = 0;
  EXPECT_EQ(desc->GetInteger(seven, K("wdth"), &w), 0);
  EXPECT_EQ(w, 320);
  uint32_t count = 1;
  desc->GetCount(eight, &count);
  EXPECT_EQ(count, 0u);
  for (IBDescriptor d : {prefs, seven, eight}) desc->Free(d);
}

// success starts at -1, so a callback that never ran cannot pass for one that reported 1.
struct Token {
  int32_t id = 0, success = -1;
  std::string text;
};
// Writes into the Token passed as user, which must therefore outlive the request. A null token
// becomes an empty string, since a std::string cannot be assigned from null.
void OnToken(int32_t id, void* user, int32_t success, int32_t, const char* token, int32_t) {
  auto* t = static_cast<Token*>(user);
  t->id = id;
  t->success = success;
  t->text = token ? token : "";
}

TEST_F(ExternalUI, AccessTokensAnswerLaterOrAreCancelled) {
  Token t;
  int32_t a = 0, b = 0;
  ASSERT_EQ(ui->RequestAccessToken("client", "panel", OnToken, &t, &a), 0);
  ASSERT_EQ(ui->RequestAccessToken("client", "panel", OnToken, &t, &b), 0);
  ASSERT_EQ(ui->CancelAccessToken(b), 0);
  EXPECT_FALSE(sim::CompleteAccessToken(b, true, "x"));
  ASSERT_TRUE(sim::CompleteAccessToken(a, true, "secret"));
  EXPECT_EQ(t.id, a);
  EXPECT_EQ(t.success, 1);
  EXPECT_EQ(t.text, "secret");
}

TEST_F(ExternalUI, StateSlotsReadWhatTheHostHolds) {
  sim::UI().locale = "es_MX";
  sim::UI().scaleFactor = 1.5;
  sim::UI().modalDialog = 1;
  IBString locale = nullptr;
  ASSERT_EQ(ui->GetLocale(&locale), 0);
  EXPECT_EQ(Text(locale), "es_MX");
  str->Release(locale);
  double scale = 0;
  ASSERT_EQ(ui->GetScaleFactor(&scale), 0);
  EXPECT_EQ(scale, 1.5);
  int32_t v = 0;
  ui->GetModalDialogState(&v);
  EXPECT_EQ(v, 1);
  ui->SetIdleWanted(1);
  EXPECT_EQ(sim::UI().idleWanted, 1);
  int32_t available = 0;
  // Both menu calls return 0; the answer is in available, 1 for this command and 0 for the next.
  ASSERT_EQ(ui->PerformMenuCommand(5999, 0, &available), 0);
  EXPECT_EQ(available, 1);
  ASSERT_EQ(ui->PerformMenuCommand(1234, 1, &available), 0);
  EXPECT_EQ(available, 0);
  IBString temp = nullptr;
  ASSERT_EQ(ui->GetTempFileName("shot", &temp), 0);
  EXPECT_NE(Text(temp).find("shot"), std::string::npos);
  str->Release(temp);
  IBKey tool = 0;
  IBString title = nullptr;
  int32_t modal = -1;
  ASSERT_EQ(ui->GetActiveTool(&tool, &title, nullptr, &modal), 0);
  EXPECT_EQ(Text(title), "Move");
  str->Release(title);
}

}  // namespace
}  // namespace imbrast::test
