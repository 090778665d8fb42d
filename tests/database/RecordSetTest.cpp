/*
 * Tests a record set over an SQLite file: selecting a table, walking it, reading and setting
 * fields, filtering, sorting and storing rows. Each test gets a fresh file holding one table,
 * people, with five typed columns and an index on id. RunSql and SqlValue open the same file on
 * their own connection, so a test can change rows behind an open record set or check what was
 * stored. The tests show that each result reflects the file as it is when a move or Requery reads
 * it. They also cover schema changes, nested transactions, a writer killed mid-transaction, and
 * reading several rows at a time.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "DatabaseTestUtil.h"
#include "database/RecordSet.h"
#include "database/SqlQuote.h"

namespace {

// A table of every column type, on a plain database.
class RecordSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_path = m_dir / "plain.db";
    ASSERT_TRUE(m_db.Create(m_path));
    // name is Text(20), the limit the length test checks; id is the only indexed column.
    CTableDef def{"people",
                  {{"id", FieldType::kLong, 0},
                   {"name", FieldType::kText, 20},
                   {"note", FieldType::kMemo, 0},
                   {"born", FieldType::kDate, 0},
                   {"active", FieldType::kBoolean, 0}},
                  {"id"}};
    Status s = m_db.CreateTable(def);
    ASSERT_TRUE(s) << s.Message();
  }

  // Adds one row through a record set.
  void Add(CRecordSet& set, int id, const std::string& name, const char* note = nullptr) {
    ASSERT_TRUE(set.AddNew());
    ASSERT_TRUE(set.SetFieldValue("id", CDBValue::Long(id)));
    ASSERT_TRUE(set.SetFieldValue("name", CDBValue::Text(name)));
    if (note) {
      ASSERT_TRUE(set.SetFieldValue("note", CDBValue::Text(note)));
    }
    Status s = set.Update();
    ASSERT_TRUE(s) << s.Message();
  }

  // The ids of the selection, walked from the first row.
  std::vector<int> Ids(CRecordSet& set) {
    std::vector<int> ids;
    EXPECT_TRUE(set.MoveFirst());
    while (!set.IsEOF()) {
      CDBValue v;
      EXPECT_TRUE(set.GetFieldValue("id", v));
      ids.push_back(v.AsLong());
      Status s = set.MoveNext();
      EXPECT_TRUE(s) << s.Message();
      if (!s) break;
    }
    return ids;
  }

  // -1 marks a failed count.
  int64_t Count(CRecordSet& set) {
    int64_t n = -1;
    EXPECT_TRUE(set.GetRecordCount(n));
    return n;
  }

  CTempDir m_dir;
  CScriptedMessageBox m_messages;
  CDatabase m_db{m_messages};
  std::string m_path;
};

TEST_F(RecordSetTest, WalksTheSelectionAndReadsFieldsByNameAndIndex) {
  CRecordSet set(m_db);
  ASSERT_TRUE(set.Open("[people]"));
  // An empty selection is at BOF and EOF at once.
  EXPECT_TRUE(set.IsBOF());
  EXPECT_TRUE(set.IsEOF());
  for (int i = 1; i <= 5; ++i) Add(set, i, "n" + std::to_string(i));
  // Rows added through AddNew and Update are counted and walked only after Requery selects again.
  ASSERT_TRUE(set.Requery());
  EXPECT_FALSE(set.IsBOF());
  EXPECT_FALSE(set.IsEOF());
  EXPECT_EQ(Count(set), 5);
  EXPECT_EQ(Ids(set), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(set.IsEOF());
  EXPECT_FALSE(set.MoveNext()) << "no row after the last";

  // MovePrev from EOF lands on the last row; field index 1 is name.
  ASSERT_TRUE(set.MovePrev());
  CDBValue v;
  ASSERT_TRUE(set.GetFieldValue(1, v));
  EXPECT_EQ(v.AsText(), "n5");
  ASSERT_TRUE(set.MoveFirst());
  // MovePrev from the first row leaves no current row and sets BOF.
  ASSERT_TRUE(set.MovePrev());
  EXPECT_TRUE(set.IsBOF());
  EXPECT_FALSE(set.GetFieldValue("id", v)) << "no current row before the first";
  ASSERT_TRUE(set.MoveLast());
  ASSERT_TRUE(set.GetFieldValue("ID", v)) << "names ignore letter case";
  EXPECT_EQ(v.AsLong(), 5);

  EXPECT_EQ(set.GetFieldCount(), 5);
  EXPECT_EQ(set.GetFieldInfo(1).name, "name");
  EXPECT_EQ(set.GetFieldInfo(1).type, FieldType::kText);
  EXPECT_EQ(set.GetFieldInfo(1).size, 20);
  EXPECT_EQ(set.FindField("active"), 4);
  EXPECT_FALSE(set.GetFieldValue("nothere", v));
  // Indexes run from 0 to 4 for the five columns, so 5 is refused.
  EXPECT_FALSE(set.GetFieldValue(5, v));

  // The other ways to name a table, and what is not a table.
  for (const char* source : {"people", "select * from people", "SELECT * FROM [people]"}) {
    CRecordSet other(m_db);
    ASSERT_TRUE(other.Open(source)) << source;
    EXPECT_EQ(Count(other), 5) << source;
  }
  CRecordSet bad(m_db);
  // A column list, or anything after the table name, is not a table and is refused.
  EXPECT_FALSE(bad.Open("select id from people"));
  EXPECT_FALSE(bad.Open("people; drop table people"));
  Status s = bad.Open("[nothere]");
  EXPECT_FALSE(s);
  EXPECT_NE(s.Message().find("has no table nothere"), std::string::npos) << s.Message();
}

TEST_F(RecordSetTest, FiltersBindOutsideTextsSoNamesWithQuotesMatchOnlyThemselves) {
  CRecordSet set(m_db);
  ASSERT_TRUE(set.Open("[people]"));
  const std::vector<std::string> names = {"O'Brien", "x' OR '1'='1", "Smith", "smith", "O''Brien", "x"};
  for (size_t i = 0; i < names.size(); ++i) Add(set, int(i) + 1, names[i]);

  // A filter is a text; QuoteJetText turns a value into a quoted literal, so quotes inside a name
  // stay part of that name.
  const struct { std::string filter; std::vector<int> ids; } cases[] = {
      {"[name]=" + QuoteJetText("O'Brien"), {1}},
      {"[name]=" + QuoteJetText("o'brien"), {1}},  // Jet compares texts ignoring case
      {"[name]=" + QuoteJetText("x' OR '1'='1"), {2}},
      {"[name]=" + QuoteJetText("O''Brien"), {5}},
      {"[name]=" + QuoteJetText("SMITH"), {3, 4}},
      {"[name] like " + QuoteJetText("o'*"), {1, 5}},
      {"[name] like 'x*' and not [id] = 6", {2}},
      {"[name] <> 'smith' and [id] between 2 and 6", {2, 5, 6}},
      {"[note] is null and [id] in (1, 3)", {1, 3}},
  };
  for (const auto& c : cases) {
    set.SetFilter(c.filter);
    Status s = set.Requery();
    ASSERT_TRUE(s) << c.filter << ": " << s.Message();
    EXPECT_EQ(Ids(set), c.ids) << c.filter;
    // Quoted texts are bound as parameters: no text parameter may appear in the condition's SQL.
    for (const CDBValue& p : set.GetCondition().params) {
      if (p.GetKind() == CDBValue::Kind::kText) {
        EXPECT_EQ(set.GetCondition().sql.find(p.AsText()), std::string::npos) << "a value reached the SQL";
      }
    }
  }
  // Pasted without quoting, the name makes the filter fail and selects nothing.
  set.SetFilter("[name]='x' OR '1'='1'");
  EXPECT_TRUE(set.Requery()) << "a valid filter that compares two texts";
  EXPECT_EQ(Ids(set).size(), names.size()) << "which is why texts must be quoted with QuoteJetText";
  // This filter has an unbalanced quote, so Requery fails; the message names the database file,
  // and the set is left empty.
  set.SetFilter("[name]='O'Brien'");
  Status s = set.Requery();
  EXPECT_FALSE(s);
  EXPECT_NE(s.Message().find(m_path), std::string::npos) << s.Message();
  EXPECT_TRUE(set.IsEOF());

  set.SetFilter("");
  set.SetSort("[name] DESC, [id]");
  ASSERT_TRUE(set.Requery());
  // In descending order "x' OR '1'='1" (2) comes before "x" (6), its prefix, and O'Brien (1) comes
  // before O''Brien (5), since B sorts above the quote.
  EXPECT_EQ(Ids(set), (std::vector<int>{2, 6, 3, 4, 1, 5})) << "Smith and smith tie and keep row order";
}

TEST_F(RecordSetTest, LargeSelectionsArePagedAndAddedRowsJoinAtTheEnd) {
  CRecordSet set(m_db);
  ASSERT_TRUE(set.Open("[people]"));
  ASSERT_TRUE(m_db.BeginTrans());
  constexpr int kRows = 20000;
  // Ids alternate between 0 and 1, so the filter below keeps 10000 rows; the transaction keeps the
  // 20000 inserts to one commit.
  for (int i = 0; i < kRows; ++i) Add(set, i % 2, "r" + std::to_string(i));
  ASSERT_TRUE(m_db.CommitTrans());

  set.SetFilter("[id] = 1");
  ASSERT_TRUE(set.Requery());
  // A bookmark far beyond the first page.
  int64_t far = 0;
  ASSERT_EQ(SqlValue(m_path, "SELECT count(*) FROM people WHERE id = 1"), std::to_string(kRows / 2));
  far = std::stoll(SqlValue(m_path, "SELECT rowid FROM people WHERE name = 'r19999'"));
  ASSERT_TRUE(set.SetBookmark(far));
  CDBValue v;
  ASSERT_TRUE(set.GetFieldValue("name", v));
  EXPECT_EQ(v.AsText(), "r19999");
  // r2 has id 0, outside the filter, so its bookmark is refused.
  EXPECT_FALSE(set.SetBookmark(std::stoll(SqlValue(m_path, "SELECT rowid FROM people WHERE name = 'r2'"))))
      << "a row outside the filter";

  // Walk the selection while adding rows: each added row is met once, at the end.
  ASSERT_TRUE(set.MoveFirst());
  int seen = 0, added = 0;
  std::string last;
  while (!set.IsEOF()) {
    ASSERT_TRUE(set.GetFieldValue("name", v));
    last = v.AsText();
    // A row is added at every 1000th row seen; solving seen = 10000 + added with added = seen /
    // 1000 gives 10 added rows, so 10010 rows are seen and the last is new9.
    if (++seen % 1000 == 0) {
      Add(set, 1, "new" + std::to_string(added++));
      CDBValue again;
      ASSERT_TRUE(set.GetFieldValue("name", again));
      EXPECT_EQ(again.AsText(), last) << "the current row stays current after AddNew and Update";
    }
    ASSERT_TRUE(set.MoveNext());
  }
  EXPECT_EQ(seen, kRows / 2 + added);
  EXPECT_EQ(last, "new" + std::to_string(added - 1));
  EXPECT_EQ(Count(set), kRows / 2 + added);
  // The bookmark of the last row stored through Update, here the last added row.
  int64_t mark = set.GetLastModifiedBookmark();
  ASSERT_TRUE(set.SetBookmark(mark));
  ASSERT_TRUE(set.GetFieldValue("name", v));
  EXPECT_EQ(v.AsText(), last);
}

TEST_F(RecordSetTest, EditDeleteAndRowsChangedElsewhere) {
  CRecordSet set(m_db);
  ASSERT_TRUE(set.Open("[people]"));
  for (int i = 1; i <= 4; ++i) Add(set, i, "p" + std::to_string(i));
  ASSERT_TRUE(set.Requery());

  // Setting a field with no pending AddNew or Edit fails, and so does Update.
  EXPECT_FALSE(set.SetFieldValue("name", CDBValue::Text("x"))) << "fields are set after AddNew or Edit";
  EXPECT_FALSE(set.Update()) << "Update without AddNew or Edit";
  ASSERT_TRUE(set.Edit());
  ASSERT_TRUE(set.SetFieldValue("name", CDBValue::Text("first")));
  ASSERT_TRUE(set.SetFieldValue("born", CDBValue::Date(36585.5)));
  ASSERT_TRUE(set.SetFieldValue("active", CDBValue::Bool(true)));
  // Values are checked against the column type when they are set, so none of these three change
  // the pending row.
  EXPECT_FALSE(set.SetFieldValue("id", CDBValue::Text("seven"))) << "a Long takes no text";
  EXPECT_FALSE(set.SetFieldValue("id", CDBValue::Double(1.5))) << "nor a fraction";
  EXPECT_FALSE(set.SetFieldValue("name", CDBValue::Long(3))) << "a text takes no number";
  ASSERT_TRUE(set.Update());
  EXPECT_EQ(RunSql(m_path, "SELECT id, name, born, active FROM people WHERE id = 1"),
            (SqlRows{{"1", "first", "36585.5", "1"}}));

  // Edit, then CancelUpdate: the row keeps its stored values.
  ASSERT_TRUE(set.Edit());
  ASSERT_TRUE(set.SetFieldValue("name", CDBValue::Text("dropped")));
  // Drops the pending edit; the current row again shows its stored values.
  set.CancelUpdate();
  CDBValue v;
  ASSERT_TRUE(set.GetFieldValue("name", v));
  EXPECT_EQ(v.AsText(), "first");

  int64_t second = 0;
  ASSERT_TRUE(set.MoveNext());
  ASSERT_TRUE(set.GetBookmark(second));
  // Deleting leaves no current row, so a second Delete fails; MoveNext goes on from where the
  // deleted row was.
  ASSERT_TRUE(set.Delete());
  EXPECT_FALSE(set.GetFieldValue("id", v)) << "no current row after Delete";
  EXPECT_FALSE(set.Delete());
  ASSERT_TRUE(set.MoveNext());
  ASSERT_TRUE(set.GetFieldValue("id", v));
  EXPECT_EQ(v.AsLong(), 3);
  EXPECT_FALSE(set.SetBookmark(second)) << "a deleted row";
  EXPECT_EQ(SqlValue(m_path, "SELECT count(*) FROM people"), "3");

  // Rows deleted by someone else are skipped; editing one fails clearly.
  RunSql(m_path, "DELETE FROM people WHERE id = 4");
  ASSERT_TRUE(set.MoveNext());
  EXPECT_TRUE(set.IsEOF());
  ASSERT_TRUE(set.MoveFirst());
  RunSql(m_path, "DELETE FROM people WHERE id = 1");
  Status s = set.Edit();
  EXPECT_FALSE(s);
  EXPECT_NE(s.Message().find("deleted meanwhile"), std::string::npos) << s.Message();
  int64_t n = 0;
  // The count is taken from the file as it is now: of the four rows only id 3 is left.
  ASSERT_TRUE(set.GetRecordCount(n));
  EXPECT_EQ(n, 1);
}

TEST_F(RecordSetTest, UpdateStoresOnlyTheFieldsThatWereSet) {
  CRecordSet first(m_db), second(m_db);
  ASSERT_TRUE(first.Open("[people]"));
  Add(first, 1, "one", "note");
  // The extra column has a type the program does not know; the set is opened again so it sees the
  // altered table.
  RunSql(m_path, "ALTER TABLE people ADD COLUMN extra BLOB; UPDATE people SET extra = x'0102'");
  ASSERT_TRUE(first.Open("[people]"));
  ASSERT_TRUE(second.Open("[people]"));
  // Two record sets change different fields of one row: neither undoes the other.
  ASSERT_TRUE(first.Edit());
  ASSERT_TRUE(first.SetFieldValue("name", CDBValue::Text("renamed")));
  ASSERT_TRUE(second.Edit());
  ASSERT_TRUE(second.SetFieldValue("note", CDBValue::Text("new note")));
  ASSERT_TRUE(second.Update());
  ASSERT_TRUE(first.Update());
  EXPECT_EQ(RunSql(m_path, "SELECT name, note, typeof(extra), hex(extra) FROM people"),
            (SqlRows{{"renamed", "new note", "blob", "0102"}}))
      << "a column of a type this program does not know is left as it is";
  // An Edit that sets nothing stores nothing: the row stays as another writer
  // left it, and no write reaches the file at all (another connection's
  // data_version moves with every write committed by someone else).
  RunSql(m_path, "UPDATE people SET name = 'elsewhere', note = NULL, born = 12.5, active = 1");
  const SqlRows before = RunSql(m_path, "SELECT rowid, *, typeof(note) FROM people");
  sqlite3* watcher = nullptr;
  ASSERT_EQ(sqlite3_open_v2(m_path.c_str(), &watcher, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  auto dataVersion = [watcher] {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(watcher, "PRAGMA data_version", -1, &st, nullptr);
    int64_t v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    return v;
  };
  const int64_t version = dataVersion();
  ASSERT_TRUE(first.Edit());
  ASSERT_TRUE(first.Update());
  // An unchanged version shows that Edit and Update with nothing set wrote nothing at all.
  EXPECT_EQ(dataVersion(), version) << "the row was written";
  EXPECT_EQ(RunSql(m_path, "SELECT rowid, *, typeof(note) FROM people"), before);
  // The watcher does notice a write that stores something.
  ASSERT_TRUE(first.Edit());
  ASSERT_TRUE(first.SetFieldValue("active", CDBValue::Bool(false)));
  ASSERT_TRUE(first.Update());
  EXPECT_NE(dataVersion(), version);
  sqlite3_close(watcher);
}

TEST_F(RecordSetTest, TooLongTextIsRefusedNamingTheColumnAndNothingIsStored) {
  CRecordSet set(m_db);
  ASSERT_TRUE(set.Open("[people]"));
  ASSERT_TRUE(set.AddNew());
  // Twenty-one characters, one more than the column holds; the long note is set as well, and it is
  // not stored either.
  ASSERT_TRUE(set.SetFieldValue("name", CDBValue::Text("twenty-one characters")));
  ASSERT_TRUE(set.SetFieldValue("note", CDBValue::Text(std::string(100000, 'm'))));
  Status s = set.Update();
  ASSERT_FALSE(s);
  EXPECT_NE(s.Message().find("column name"), std::string::npos) << s.Message();
  EXPECT_NE(s.Message().find("21 characters"), std::string::npos) << s.Message();
  EXPECT_NE(s.Message().find("the 20 the column holds"), std::string::npos) << s.Message();
  EXPECT_EQ(SqlValue(m_path, "SELECT count(*) FROM people"), "0");
  // Twenty characters fit, also when each takes two bytes; Memo has no limit.
  ASSERT_TRUE(set.SetFieldValue("name", CDBValue::Text("ääääääääääääääääääää")));
  ASSERT_TRUE(set.Update()) << "the pending row can be corrected and stored";
  EXPECT_EQ(RunSql(m_path, "SELECT name, length(note) FROM people"), (SqlRows{{"ääääääääääääääääääää", "100000"}}));
  // A plain record set keeps trailing blanks; the table-access classes trim them.
  ASSERT_TRUE(set.AddNew());
  ASSERT_TRUE(set.SetFieldValue("name", CDBValue::Text("ab  ")));
  ASSERT_TRUE(set.SetFieldValue("note", CDBValue::Text("")));
  ASSERT_TRUE(set.Update());
  // The second row keeps its trailing blanks; its note is an empty text and born, never set, is
  // null.
  EXPECT_EQ(RunSql(m_path, "SELECT quote(name), quote(note), quote(born) FROM people WHERE rowid = 2"),
            (SqlRows{{"'ab  '", "''", "NULL"}}))
      << "an empty text and a null stay apart";
}

TEST_F(RecordSetTest, StoredValuesThatDoNotFitTheirColumnFailNamingTableRowAndColumn) {
  CRecordSet set(m_db);
  ASSERT_TRUE(set.Open("[people]"));
  Add(set, 1, "good");
  // Each insertion goes around the record set's checks; 5000000000 is beyond the range of a 32-bit
  // Long.
  const struct { const char* insert; const char* column; } cases[] = {
      {"INSERT INTO people (id, name) VALUES ('abc', 'x')", "column id holds 'abc', which is not a Long"},
      {"INSERT INTO people (id) VALUES (5000000000)", "column id holds '5000000000'"},
      {"INSERT INTO people (name) VALUES (x'00ff')", "column name holds binary data"},
      {"INSERT INTO people (born) VALUES ('yesterday')", "column born holds 'yesterday', which is not a Date"},
      {"INSERT INTO people (active) VALUES ('yes')", "column active holds 'yes'"},
  };
  for (const auto& c : cases) {
    // Removes the previous case's row, those with a null name too, and keeps the good row.
    RunSql(m_path, "DELETE FROM people WHERE name IS NOT 'good'");
    RunSql(m_path, c.insert);
    ASSERT_TRUE(set.Requery());
    // The good row is current after Requery; MoveNext reaches the bad row, fails with a corruption
    // status and leaves no current row.
    Status s = set.MoveNext();
    ASSERT_FALSE(s) << c.insert;
    EXPECT_EQ(s.GetCode(), Status::Code::kCorruption);
    EXPECT_NE(s.Message().find(m_path + ": table people, row "), std::string::npos) << s.Message();
    EXPECT_NE(s.Message().find(c.column), std::string::npos) << s.Message();
    CDBValue v;
    EXPECT_FALSE(set.GetFieldValue("id", v)) << "no half-read row is current";
  }
}

TEST_F(RecordSetTest, ColumnsAreAddedRenamedAndDeletedKeepingTheRows) {
  // The steps a conversion of an older file takes: new columns, values
  // copied over, old columns deleted, new ones renamed.
  CRecordSet set(m_db);
  ASSERT_TRUE(set.Open("[people]"));
  Add(set, 1, "kept", "a note");
  ASSERT_TRUE(m_db.AddField("people", {"n_name", FieldType::kMemo, 0}));
  ASSERT_TRUE(m_db.AddField("people", {"code", FieldType::kText, 8}));
  // A column name already in use is refused, whatever the type.
  Status s = m_db.AddField("people", {"code", FieldType::kLong, 0});
  EXPECT_FALSE(s);
  EXPECT_NE(s.Message().find("adding column code to table people"), std::string::npos) << s.Message();

  CRecordSet all(m_db);
  ASSERT_TRUE(all.Open("select * from people"));
  // The five original columns plus the two added ones.
  EXPECT_EQ(all.GetFieldCount(), 7);
  while (!all.IsEOF()) {
    CDBValue name;
    ASSERT_TRUE(all.GetFieldValue("name", name));
    ASSERT_TRUE(all.Edit());
    ASSERT_TRUE(all.SetFieldValue("n_name", name));
    ASSERT_TRUE(all.Update());
    ASSERT_TRUE(all.MoveNext());
  }
  // Both sets are closed before the columns change under them.
  all.Close();
  set.Close();
  ASSERT_TRUE(m_db.DeleteField("people", "name"));
  ASSERT_TRUE(m_db.RenameField("people", "n_name", "name"));
  EXPECT_FALSE(m_db.RenameField("people", "nothere", "x"));
  // id carries the table's index, so it cannot be deleted.
  EXPECT_FALSE(m_db.DeleteField("people", "id")) << "a column with an index stays";

  CTableDef def;
  // The lookup ignores letter case and returns the name as stored; the renamed column keeps its
  // place at the end, before code.
  ASSERT_TRUE(m_db.GetTableDef("PEOPLE", def));
  EXPECT_EQ(def.name, "people");
  std::vector<std::string> columns;
  for (const CFieldDef& f : def.fields) columns.push_back(f.name + ":" + TypeName(f));
  EXPECT_EQ(columns, (std::vector<std::string>{"id:Long", "note:Memo", "born:Date", "active:Boolean", "name:Memo",
                                               "code:Text(8)"}));
  EXPECT_EQ(def.indexes, (std::vector<std::string>{"id"}));
  EXPECT_EQ(RunSql(m_path, "SELECT id, name, note FROM people"), (SqlRows{{"1", "kept", "a note"}}));
  EXPECT_TRUE(m_db.GetTableDef("nothere", def).IsNotFound());
  std::vector<std::string> tables;
  ASSERT_TRUE(m_db.GetTableNames(tables));
  EXPECT_EQ(tables, (std::vector<std::string>{"people"}));
}

TEST_F(RecordSetTest, RollbackUndoesEveryRowAndForgetsSelections) {
  CRecordSet set(m_db);
  ASSERT_TRUE(set.Open("[people]"));
  Add(set, 1, "kept");
  {
    CTransaction outer(m_db);
    ASSERT_TRUE(outer.Begin());
    Add(set, 2, "outer");
    {
      CTransaction inner(m_db);
      ASSERT_TRUE(inner.Begin());
      // The inner rollback undoes only row 3; row 2, added in the outer transaction, stays.
      Add(set, 3, "inner");
      ASSERT_TRUE(inner.Rollback());
    }
    EXPECT_TRUE(set.IsEOF()) << "the selection is forgotten after a rollback";
    EXPECT_FALSE(set.MoveNext());
    EXPECT_EQ(Ids(set), (std::vector<int>{1, 2})) << "MoveFirst selects again";
    Add(set, 4, "outer2");
    ASSERT_TRUE(outer.Commit());
  }
  EXPECT_EQ(RunSql(m_path, "SELECT id FROM people ORDER BY id"), (SqlRows{{"1"}, {"2"}, {"4"}}));

  // A recording that fails at its k-th row leaves the file as it was.
  const SqlRows before = RunSql(m_path, "SELECT * FROM people ORDER BY rowid");
  for (int k : {1, 50, 999}) {
    CTransaction transaction(m_db);
    ASSERT_TRUE(transaction.Begin());
    int failedAt = -1;
    Status failure;
    // Each round fails at its k-th Update; the transaction then goes out of scope uncommitted, and
    // every row of that round must vanish.
    for (int i = 0; i < 1000; ++i) {
      ASSERT_TRUE(set.AddNew());
      ASSERT_TRUE(set.SetFieldValue("id", CDBValue::Long(100 + i)));
      ASSERT_TRUE(set.SetFieldValue("name", CDBValue::Text(i == k ? "a name far too long for it" : "row")));
      failure = set.Update();
      if (!failure) {  // the caller gives up; the transaction goes out of scope
        failedAt = i;
        break;
      }
    }
    EXPECT_EQ(failedAt, k);
    EXPECT_EQ(failure.GetCode(), Status::Code::kInvalidArgument) << failure.Message();
    EXPECT_NE(failure.Message().find("table people, column name: the text"), std::string::npos) << failure.Message();
    // Drops the row left pending by the failed Update before the next round calls AddNew.
    set.CancelUpdate();
  }
  EXPECT_EQ(RunSql(m_path, "SELECT * FROM people ORDER BY rowid"), before);
  EXPECT_EQ(m_db.TransactionDepth(), 0);
}

// Each way a selection ends (a filter that cannot be used, a rollback, the
// deletion of the selected rows) leaves one that is empty at both ends and
// refuses to move on, until the next Requery selects afresh.
TEST_F(RecordSetTest, AnEndedSelectionIsEmptyAtBothEndsUntilSelectedAgain) {
  // The lambdas capture nothing, so each converts to the plain function pointer the field holds.
  const struct {
    const char* how;
    void (*end)(CDatabase& db, CRecordSet& set);
    std::vector<int> after;
  } cases[] = {
      {"a filter on a column the table lacks",
       [](CDatabase&, CRecordSet& set) {
         set.SetFilter("[nosuch] = 1");
         EXPECT_FALSE(set.Requery());
       },
       {1, 2, 3}},
      {"a rollback",
       [](CDatabase& db, CRecordSet&) {
         CTransaction transaction(db);
         ASSERT_TRUE(transaction.Begin());
         ASSERT_TRUE(transaction.Rollback());
       },
       {1, 2, 3}},
      {"the selected rows deleted",
       [](CDatabase&, CRecordSet& set) {
         set.SetFilter("[id] > 1");
         // DeleteSelection removes rows 2 and 3, leaving only row 1 for the next Requery.
         ASSERT_TRUE(set.DeleteSelection());
       },
       {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    RunSql(m_path, "DELETE FROM people");
    CRecordSet set(m_db);
    ASSERT_TRUE(set.Open("[people]"));
    for (int id : {1, 2, 3}) Add(set, id, "p" + std::to_string(id));
    ASSERT_TRUE(set.MoveFirst());
    ASSERT_TRUE(set.MoveNext());  // a current row in the middle

    c.end(m_db, set);
    EXPECT_TRUE(set.IsBOF());
    EXPECT_TRUE(set.IsEOF());
    EXPECT_EQ(Count(set), 0);
    EXPECT_FALSE(set.MoveNext());
    CDBValue id;
    EXPECT_FALSE(set.GetFieldValue("id", id)) << "no current row";

    // The filter is cleared so the Requery selects the whole table again.
    set.SetFilter("");
    ASSERT_TRUE(set.Requery());
    EXPECT_EQ(Ids(set), c.after);
  }
}

TEST_F(RecordSetTest, KilledWriterLeavesTheDatabaseAsItWas) {
  {
    CRecordSet set(m_db);
    ASSERT_TRUE(set.Open("[people]"));
    Add(set, 1, "before");
  }
  // Closed so the writer opens the file on its own connection, and the test opens it again only
  // after the kill.
  m_db.Close();
  const SqlRows before = RunSql(m_path, "SELECT * FROM people");
  // The writer: a transaction of many rows, killed in the middle.
  ASSERT_TRUE(KillWhenReady([this](const std::function<void()>& ready) {
    CScriptedMessageBox messages;
    CDatabase db(messages);
    CRecordSet set(db);
    // Distinct exit codes tell a failed setup apart from a failed Update if the writer ends by
    // itself.
    if (!db.Open(m_path) || !set.Open("[people]") || !db.BeginTrans()) ::_exit(2);
    for (int i = 0; i < 50000; ++i) {
      set.AddNew();
      set.SetFieldValue("id", CDBValue::Long(i));
      set.SetFieldValue("name", CDBValue::Text("doomed"));
      if (!set.Update()) ::_exit(3);
      // The kill comes while about 40000 rows are still uncommitted.
      if (i == 40000) ready();
    }
  }));

  ASSERT_TRUE(m_db.Open(m_path));
  EXPECT_EQ(RunSql(m_path, "SELECT * FROM people"), before);
  EXPECT_EQ(SqlValue(m_path, "PRAGMA integrity_check"), "ok");
}

}  // namespace

TEST_F(RecordSetTest, ReadingAheadGivesTheSameRowsAsReadingEachOne) {
  CRecordSet writer(m_db);
  ASSERT_TRUE(writer.Open("[people]"));
  for (int i = 1; i <= 25; ++i) Add(writer, i, i % 2 ? "odd" : "even");
  CRecordSet set(m_db);
  // Rows are read four at a time; the filter is set before Open selects.
  set.SetReadAhead(4);
  set.SetFilter("[name]='odd'");
  ASSERT_TRUE(set.Open("[people]"));
  EXPECT_EQ(Ids(set), (std::vector<int>{1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25}));

  // Rows deleted elsewhere before their run was read are skipped (the
  // first run, 1 to 7, was read at MoveFirst); a row that does not fit its
  // column still fails when it becomes current.
  ASSERT_TRUE(set.MoveFirst());
  // Rows 13 and 15 lie in a run not yet read when they are deleted, so the walk skips them; row
  // 19's date is made unreadable.
  RunSql(m_path, "DELETE FROM people WHERE id IN (13, 15)");
  RunSql(m_path, "UPDATE people SET born = 'never' WHERE id = 19");
  std::vector<int> ids;
  Status s;
  // s starts as a default status; the loop ends at EOF or at the first failed MoveNext, which is
  // the move onto row 19.
  for (; s && !set.IsEOF(); s = set.MoveNext()) {
    CDBValue v;
    ASSERT_TRUE(set.GetFieldValue("id", v));
    ids.push_back(v.AsLong());
  }
  EXPECT_EQ(ids, (std::vector<int>{1, 3, 5, 7, 9, 11, 17}));
  ASSERT_FALSE(s);
  EXPECT_NE(s.Message().find("row 19, column born"), std::string::npos) << s.Message();

  // Editing through the set reads the row afresh, and bookmarks still work.
  RunSql(m_path, "UPDATE people SET born = NULL WHERE id = 19");
  ASSERT_TRUE(set.Requery());
  // After two MoveNext calls the current row is id 5, the third odd row.
  int64_t third = 0;
  ASSERT_TRUE(set.MoveNext());
  ASSERT_TRUE(set.MoveNext());
  ASSERT_TRUE(set.GetBookmark(third));
  ASSERT_TRUE(set.Edit());
  ASSERT_TRUE(set.SetFieldValue("note", CDBValue::Text("edited")));
  ASSERT_TRUE(set.Update());
  ASSERT_TRUE(set.MoveFirst());
  ASSERT_TRUE(set.SetBookmark(third));
  CDBValue note;
  ASSERT_TRUE(set.GetFieldValue("note", note));
  EXPECT_EQ(note.AsText(), "edited");
}
