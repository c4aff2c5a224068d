// Scans of a whole row vector by the filter (FindFirst, FindNext, Filtered) agree with a test of
// each row on its own, for the equality fast path and the cases it hands back.
#include <gtest/gtest.h>

#include "DB.h"
#include "Unicode.h"

namespace {

std::unique_ptr<TMemDataSet> Cities() {
  auto DS = std::make_unique<TMemDataSet>();
  DS->FieldDefs().Add("City", ftString, 20);
  DS->CreateDataSet();
  for (const char* C : {"Lima", "", "Madrid", "madrid", "Madrid", "Madridejos", "Lim", "Lima"})
    DS->AppendRecord({Variant(std::string(C))});
  return DS;
}

TEST(FilterScan, FindAndFilterAgreeWithRowTests) {
  struct Case {
    const char* Filter;
    TFilterOptions Options;
    std::vector<int> RecNos;  // 1-based records that match, in order
  } Cases[] = {
      {"City = 'Madrid'", 0, {3, 5}},
      {"City = 'Madrid'", foCaseInsensitive, {3, 4, 5}},
      {"City = 'Madrid*'", 0, {3, 5, 6}},
      {"City = 'Madrid*'", foNoPartialCompare, {}},
      {"City = 'Lima'", 0, {1, 8}},
      {"City = 'Quito'", 0, {}},
      {"City = ''", 0, {2}},
      {"City <> 'Lima'", 0, {3, 4, 5, 6, 7}},
  };
  for (const Case& C : Cases) {
    auto DS = Cities();
    DS->SetFilterOptions(C.Options);
    DS->SetFilter(C.Filter);
    std::vector<int> Found;
    for (bool Ok = DS->FindFirst(); Ok; Ok = DS->FindNext()) Found.push_back(DS->RecNo());
    EXPECT_EQ(Found, C.RecNos) << C.Filter << " options " << C.Options;
    DS->SetFiltered(true);
    EXPECT_EQ(DS->RecordCount(), static_cast<int>(C.RecNos.size())) << C.Filter;
  }
}

// Ignoring case, every comparison of a text column with a constant keeps exactly the rows whose
// lower-case form compares so with the constant's (the mapping the SQL lower() uses), both when
// filtering and when searching with FindFirst/FindNext.
TEST(FilterScan, IgnoringCaseMatchesTheLowerCaseForms) {
  const std::vector<std::string> Texts = {
      "Straße", "STRASSE", "STRAẞE 5", "ﬁn",         "FIN",      "La ﬁnca",  "ΟΔΟΣ",
      "οδοσ",   "AΣ",      "aς",       "İSTANBUL",   "i̇stanbul", "ISTANBUL", "ıstanbul",
      "ÁNGEL",  "ángel",   "ANGEL",    "CAF\xC9",    "caf\xC9",  "café",     "CAFÉ",
      "a\xFF",  "Madrid",  "madrid",   "MADRIDEJOS", "zeta"};
  auto DS = std::make_unique<TMemDataSet>();
  DS->FieldDefs().Add("T", ftString, 30);
  DS->CreateDataSet();
  for (const std::string& T : Texts) DS->AppendRecord({Variant(T)});
  DS->SetFilterOptions(foCaseInsensitive);
  const struct {
    const char* Op;
    bool (*Keep)(int Cmp);
  } Ops[] = {{"=", [](int C) { return C == 0; }}, {"<>", [](int C) { return C != 0; }},
             {"<", [](int C) { return C < 0; }},  {">=", [](int C) { return C >= 0; }},
             {">", [](int C) { return C > 0; }},  {"<=", [](int C) { return C <= 0; }}};
  const std::vector<std::string> Constants = {
      "straße", "STRASSE", "ﬁn",     "οδος", "aσ",    "i̇stanbul", "istanbul", "ángel", "caf\xC9",
      "CAFÉ",   "A\xFF",   "MADRID", "Z",    "ΟΔΟΣ*", "STRA*",    "İ*",       "CAF*",  "ı*"};
  for (const std::string& K : Constants) {
    for (const auto& Op : Ops) {
      const bool Prefix = K.back() == '*';
      if (Prefix && Op.Op[0] != '=' && std::string(Op.Op) != "<>") continue;
      const std::string LK = AnsiLowerCase(Prefix ? K.substr(0, K.size() - 1) : K);
      std::vector<int> Want;
      for (size_t I = 0; I < Texts.size(); ++I) {
        const std::string LT = AnsiLowerCase(Texts[I]);
        const int Cmp = LT.compare(LK);
        const bool Keep = Prefix ? LT.starts_with(LK) == (Op.Op[0] == '=')
                                 : Op.Keep(Cmp < 0   ? -1
                                           : Cmp > 0 ? 1
                                                     : 0);
        if (Keep) Want.push_back(static_cast<int>(I) + 1);
      }
      const std::string Filter = std::string("T ") + Op.Op + " '" + K + "'";
      SCOPED_TRACE(Filter);
      DS->SetFiltered(false);
      DS->SetFilter(Filter);
      std::vector<int> Found;
      for (bool Ok = DS->FindFirst(); Ok; Ok = DS->FindNext()) Found.push_back(DS->RecNo());
      EXPECT_EQ(Found, Want);
      DS->SetFiltered(true);
      EXPECT_EQ(DS->RecordCount(), static_cast<int>(Want.size()));
    }
  }
}

}  // namespace
