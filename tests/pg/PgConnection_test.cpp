// The PostgreSQL client against a real server: names shown without passwords, values bound and
// read back by type, COPY and streamed reads, cancelling from the progress hook, and every
// failure a Spanish message naming the database: refused, authentication, missing database or
// table, permission, a server that cancels, stops or loses the connection.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "PgTestServer.h"
#include "Progress.h"
#include "ScopeExit.h"

using namespace kv;

using namespace pgtest;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Runs F and returns the EPgError it raises (failing the test when it raises none).
template <class F>
EPgError FailureOf(F&& Run) {
  try {
    Run();
  } catch (const EPgError& E) {
    return E;
  }
  ADD_FAILURE() << "no EPgError";
  return EPgError(TPgFailure::Statement, "", "");
}

// A progress handler for the scope of one test.
struct TScopedProgress {
  explicit TScopedProgress(TProgressHandler H) { SetProgressHandler(std::move(H)); }
  ~TScopedProgress() { SetProgressHandler({}); }
};

}  // namespace

TEST(PgNames, UrisAreShownWithoutPasswords) {
  const struct {
    const char* Uri;
    const char* Shown;
  } Cases[] = {
      {"postgresql://kv:s3cr%40t@db.example.com:5433/ventas",
       "postgresql://kv@db.example.com:5433/ventas"},
      {"postgres://kv:x@h/db?sslmode=require&password=y&application_name=a",
       "postgres://kv@h/db?sslmode=require&application_name=a"},
      {"postgresql://kv@h/db", "postgresql://kv@h/db"},
      {"postgresql:///ventas?host=/run/pg&password=p", "postgresql:///ventas?host=/run/pg"},
      {"POSTGRESQL://u:p@/d?service=erp", "POSTGRESQL://u@/d?service=erp"},
      {"postgresql://h/db?password=only", "postgresql://h/db"},
      {"postgresql://u:pa/ss@h/db", "postgresql://u@h/db"},
      {"sample-db", "sample-db"},
  };
  for (const auto& C : Cases) EXPECT_EQ(PgDisplayName(C.Uri), C.Shown) << C.Uri;
  EXPECT_TRUE(IsPgDatabaseName("postgres://h/db"));
  EXPECT_TRUE(IsPgDatabaseName("PostgreSQL:///db"));
  EXPECT_FALSE(IsPgDatabaseName("sqlite:/tmp/x.db"));
  EXPECT_FALSE(IsPgDatabaseName("/data/postgresql://x"));
}

TEST(PgConnection, HostileValuesAreBoundNeverPasted) {
  TPgConnection C(ServerUri());
  C.Exec("CREATE TEMP TABLE t (s text)");
  const std::string Values[] = {
      "'; DROP TABLE t; --", "O'Brien", "back\\slash\\'", "\"q\"", "$1", "ñ€𝄞",
      "tab\there\nnew line", "%_*"};
  for (const auto& V : Values) {
    TPgParams P;
    C.Exec("INSERT INTO t VALUES (" + P.AddText(V) + ")", P);
  }
  for (const auto& V : Values) {
    TPgParams P;
    TPgResult R = C.Exec("SELECT s FROM t WHERE s = " + P.AddText(V), P);
    ASSERT_EQ(R.Rows(), 1) << V;
    EXPECT_EQ(R.Text(0, 0), V);
  }
  EXPECT_EQ(C.Exec("SELECT count(*) FROM t").Int(0, 0), 8);
  TPgParams P;
  EXPECT_THROW(P.AddText(std::string_view("a\0b", 3)), EDatabaseError);
}

// A session runs without JIT, which costs interactive statements more than it saves, unless
// the connection's own options set it.
TEST(PgConnection, SessionsRunWithoutJitUnlessTheirOptionsSayOtherwise) {
  TPgConnection Plain(ServerUri());
  EXPECT_EQ(Plain.Exec("SHOW jit").Value(0, 0).AsString(), "off");
  TPgConnection Told(ServerUri() + "&options=-c%20jit%3Don");
  EXPECT_EQ(Told.Exec("SHOW jit").Value(0, 0).AsString(), "on");
}

TEST(PgConnection, ValuesAreReadByTheColumnsTypes) {
  TPgConnection C(ServerUri());
  TPgResult R = C.Exec(
      "SELECT 7::int2, 70000::int4, 9007199254740993::int8, 1.5::float8, 12.34::numeric(10,2), "
      "1.234::numeric(10,3), true, DATE '2024-02-29', TIME '13:05:00.25', "
      "TIMESTAMP '1899-12-29 06:00:00', 'ñandú'::varchar(20), ''::text, NULL::text, "
      "'\\x00ff'::bytea, 'x'::char(3), '3a1c7d62-6b9e-4b7f-9a34-2a9a3cbd0c11'::uuid");
  ASSERT_EQ(R.Rows(), 1);
  const TFieldType Types[] = {ftSmallint, ftInteger, ftInteger, ftFloat,    ftCurrency, ftBCD,
                              ftBoolean,  ftDate,    ftTime,    ftDateTime, ftString,   ftMemo,
                              ftMemo,     ftBlob,    ftString,  ftMemo};
  for (int Col = 0; Col < R.Columns(); ++Col)
    EXPECT_EQ(R.FieldType(Col).DataType, Types[Col]) << "column " << Col;
  EXPECT_EQ(R.FieldType(10).Size, 20);
  EXPECT_EQ(R.FieldType(14).Size, 3);
  EXPECT_EQ(R.FieldType(5).Size, 3);
  EXPECT_TRUE(R.FieldType(15).AsText);
  EXPECT_EQ(R.Value(0, 0).AsInt64(), 7);
  EXPECT_EQ(R.Value(0, 1).AsInt64(), 70000);
  EXPECT_EQ(R.Value(0, 2).AsInt64(), 9007199254740993) << "a bigint keeps its 64 bits";
  EXPECT_EQ(R.Value(0, 3).AsDouble(), 1.5);
  EXPECT_EQ(R.Value(0, 4).VarType(), varCurrency);
  EXPECT_EQ(R.Value(0, 4).AsDouble(), 12.34);
  EXPECT_TRUE(R.Value(0, 6).AsBoolean());
  EXPECT_EQ(R.Value(0, 7).AsDateTime(), EncodeDate(2024, 2, 29));
  EXPECT_EQ(R.Value(0, 8).AsDateTime(), EncodeTime(13, 5, 0, 250));
  EXPECT_EQ(R.Value(0, 9).AsDateTime().Val, -1.25);  // 29/12/1899 06:00
  EXPECT_EQ(R.Value(0, 10).AsString(), "ñandú");
  EXPECT_TRUE(R.Value(0, 11).IsNull()) << "an empty text reads as Null, as the files store it";
  EXPECT_TRUE(R.Value(0, 12).IsNull());
  EXPECT_EQ(R.Value(0, 13).AsString(), std::string("\0\xff", 2));
  EXPECT_EQ(R.Value(0, 14).AsString(), "x  ");
  EXPECT_THROW(R.Int(0, 10), EDatabaseError);
}

TEST(PgConnection, CopyLoadsEveryTextAndAnAbandonedCopyLoadsNothing) {
  TPgConnection C(ServerUri());
  C.Exec(
      "CREATE TEMP TABLE c (id integer, s text, d double precision, b boolean, ts timestamp(3))");
  const std::string Texts[] = {"plain",       "tab\tin", "line\nbreak", "cr\rhere",
                               "back\\slash", "\\N",     "ñ€𝄞",         ""};
  {
    TPgCopy Copy = C.CopyIn("c", {"id", "s", "d", "b", "ts"});
    int Id = 0;
    for (const auto& T : Texts) {
      Copy.Int(++Id);
      Copy.Text(T);
      Copy.Double(0.1 * Id);
      Copy.Bool(Id % 2 == 0);
      Copy.DateTime(TDateTime(45000.5 + Id), ftDateTime);
      Copy.EndRow();
    }
    EXPECT_EQ(Copy.Finish(), 8);
  }
  TPgResult R = C.Exec("SELECT id, s, d, b, ts FROM c ORDER BY id");
  ASSERT_EQ(R.Rows(), 8);
  for (int I = 0; I < 8; ++I) {
    EXPECT_EQ(R.Value(I, 1).AsString(), Texts[I]) << I;
    EXPECT_EQ(R.Double(I, 2), 0.1 * (I + 1));
    EXPECT_EQ(R.Bool(I, 3), (I + 1) % 2 == 0);
    EXPECT_EQ(R.DateTime(I, 4).Val, 45000.5 + I + 1);
  }
  EXPECT_TRUE(R.IsNull(7, 1)) << "'' is loaded as Null";
  {
    TPgCopy Copy = C.CopyIn("c", {"id"});
    Copy.Int(99);
    Copy.EndRow();
  }
  EXPECT_EQ(C.Exec("SELECT count(*) FROM c WHERE id = 99").Int(0, 0), 0);
  {
    TPgCopy Copy = C.CopyIn("c", {"id"});
    Copy.Text("not a number");
    Copy.EndRow();
    EPgError E = FailureOf([&] { Copy.Finish(); });
    EXPECT_EQ(E.Failure(), TPgFailure::Statement);
    EXPECT_THAT(E.Message(), HasSubstr("not a number"));
  }
  EXPECT_EQ(C.Exec("SELECT count(*) FROM c").Int(0, 0), 8) << "the connection goes on working";
}

TEST(PgConnection, StreamHandsRowsOneAtATimeAndStopsOnAnError) {
  TPgConnection C(ServerUri());
  int64_t Count = 0, Sum = 0;
  C.Stream("SELECT g FROM generate_series(1, 50000) g", {}, [&](const TPgResult& Row) {
    ++Count;
    Sum += Row.Int(0, 0);
  });
  EXPECT_EQ(Count, 50000);
  EXPECT_EQ(Sum, 50000LL * 50001 / 2);
  const int Pid = static_cast<int>(C.Exec("SELECT pg_backend_pid()").Int(0, 0));
  Count = 0;
  EXPECT_THROW(C.Stream("SELECT generate_series(1, 100000000)", {},
                        [&](const TPgResult&) {
                          if (++Count == 10) throw Exception("basta");
                        }),
               Exception);
  EXPECT_EQ(C.Exec("SELECT pg_backend_pid()").Int(0, 0), Pid) << "cancelled, not dropped";
}

TEST(PgConnection, AStopFromTheProgressHandlerCancelsOnTheServer) {
  TPgConnection C(ServerUri());
  const int64_t Pid = C.Exec("SELECT pg_backend_pid()").Int(0, 0);
  int Calls = 0;
  {
    TScopedProgress P([&](const TProgress& Pr) {
      EXPECT_STREQ(Pr.What, "Consultando la base de datos");
      return ++Calls < 3;
    });
    EXPECT_THROW(C.Exec("SELECT pg_sleep(60)"), EAborted);
  }
  EXPECT_EQ(Calls, 3);
  // The same session answers: the server ended the statement when asked (a server that did not
  // would have cost the connection).
  EXPECT_EQ(C.Exec("SELECT pg_backend_pid()").Int(0, 0), Pid);
}

TEST(PgConnection, TheServerCancellingAStatementIsReported) {
  TPgConnection C(ServerUri());
  EPgError E = FailureOf([&] { C.Exec("SET statement_timeout = 50; SELECT pg_sleep(10)"); });
  EXPECT_EQ(E.Failure(), TPgFailure::Cancelled);
  EXPECT_EQ(E.SqlState(), "57014");
  EXPECT_THAT(E.Message(), HasSubstr("El servidor de la base de datos '" + C.DisplayName() +
                                     "' ha cancelado la sentencia"));
  C.Exec("SET statement_timeout = 0");
  EXPECT_EQ(C.Exec("SELECT 1").Int(0, 0), 1);
}

TEST(PgConnection, MissingThingsAreNamed) {
  TPgConnection C(ServerUri());
  EPgError E = FailureOf([&] { C.Exec("SELECT * FROM no_such_table_kv"); });
  EXPECT_EQ(E.Failure(), TPgFailure::NoTable);
  EXPECT_EQ(E.Message(),
            "La tabla 'no_such_table_kv' no existe en la base de datos '" + C.DisplayName() + "'");
  E = FailureOf([&] { C.Exec("SELEC 1"); });
  EXPECT_EQ(E.Failure(), TPgFailure::Statement);
  EXPECT_THAT(E.Message(), HasSubstr("(en la posición 1 de la sentencia)"));
  EXPECT_EQ(C.Exec("SELECT 2").Int(0, 0), 2);

  const std::string NoDb = UriFor("postgres", "no_such_database_kv");
  E = FailureOf([&] { TPgConnection X(NoDb); });
  EXPECT_EQ(E.Failure(), TPgFailure::NoDatabase);
  EXPECT_EQ(E.Message(), "No se puede conectar con la base de datos '" + NoDb +
                             "': la base de datos 'no_such_database_kv' no existe");
  E = FailureOf([&] { TPgConnection X(UriFor("no_such_user_kv")); });
  EXPECT_EQ(E.Failure(), TPgFailure::Authentication);
  EXPECT_THAT(E.Message(), HasSubstr("el usuario 'no_such_user_kv' no existe"));
  E = FailureOf([&] { TPgConnection X("postgresql:///db?nonsense=1&password=abc"); });
  EXPECT_EQ(E.Failure(), TPgFailure::BadName);
  EXPECT_THAT(E.Message(),
              HasSubstr("El nombre de base de datos 'postgresql:///db?nonsense=1' no es válido"));
  EXPECT_THAT(E.Message(), Not(HasSubstr("abc")));
  // A '/' in a password that is not percent-encoded: libpq takes its start for the port.
  E = FailureOf([&] { TPgConnection X("postgresql://kv:Secr/et@h/db"); });
  EXPECT_THAT(E.Message(), HasSubstr("'postgresql://kv@h/db'"));
  EXPECT_THAT(E.Message(), Not(HasSubstr("Secr")));
}

TEST(PgConnection, RefusedConnectionsNameTheDatabase) {
  for (const std::string Uri : {"postgresql:///postgres?host=/nonexistent-kv-socket-folder",
                                "postgresql://kv:pw@127.0.0.1:1/postgres"}) {
    EPgError E = FailureOf([&] { TPgConnection X(Uri); });
    EXPECT_EQ(E.Failure(), TPgFailure::Connect) << Uri;
    EXPECT_THAT(E.Message(), HasSubstr("No se puede conectar con la base de datos '" +
                                       PgDisplayName(Uri) + "': el servidor no está en marcha"));
    EXPECT_THAT(E.Message(), Not(HasSubstr(":pw@")));
  }
}

TEST(PgConnection, PasswordsComeFromTheUriOrThePasswordFileAndAreNeverShown) {
  TPgConnection Admin(ServerUri());
  const std::string User = UniqueName("kva");
  Admin.Exec("CREATE ROLE " + User + " LOGIN PASSWORD 'Sécr3t''x' IN ROLE kv_password");
  TScopeExit Drop([&] { Admin.Exec("DROP ROLE " + User); });
  const std::string PassFile = testing::TempDir() + User + ".pgpass";
  setenv("PGPASSFILE", (PassFile + ".none").c_str(), 1);  // never the user's own ~/.pgpass
  unsetenv("PGPASSWORD");

  const std::string Plain = UriFor(User);
  EPgError E = FailureOf([&] { TPgConnection X(Plain); });
  EXPECT_EQ(E.Failure(), TPgFailure::Authentication);
  EXPECT_THAT(E.Message(), HasSubstr("falta la contraseña del usuario '" + User + "'"));

  const std::string Wrong = "postgresql://" + User + ":Wr0ngPass@/postgres?host=" + SocketFolder();
  E = FailureOf([&] { TPgConnection X(Wrong); });
  EXPECT_EQ(E.Failure(), TPgFailure::Authentication);
  EXPECT_THAT(E.Message(), HasSubstr("la autenticación del usuario '" + User + "' ha fallado"));
  EXPECT_THAT(E.Message(), Not(HasSubstr("Wr0ngPass")));

  const std::string Right =
      "postgresql://" + User + ":S%C3%A9cr3t'x@/postgres?host=" + SocketFolder();
  TPgConnection InUri(Right);
  EXPECT_EQ(InUri.DisplayName(), Plain);
  EXPECT_EQ(InUri.Exec("SELECT current_user").Text(0, 0), User);

  std::ofstream(PassFile) << "*:*:*:" << User << ":Sécr3t'x\n";
  std::filesystem::permissions(
      PassFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  setenv("PGPASSFILE", PassFile.c_str(), 1);
  TPgConnection FromFile(Plain);
  EXPECT_EQ(FromFile.Exec("SELECT current_user").Text(0, 0), User);
  std::filesystem::remove(PassFile);
}

TEST(PgConnection, PermissionDeniedNamesTheTable) {
  TScratchDatabase Db;
  const std::string User = UniqueName("kvr");
  Db.Admin().Exec("CREATE ROLE " + User + " LOGIN");
  TScopeExit Drop([&] { Db.Admin().Exec("DROP ROLE " + User); });
  TPgConnection Owner(Db.Uri());
  Owner.Exec("CREATE TABLE secreto (a integer)");
  TPgConnection Reader(UriFor(User, Db.Name()));
  EPgError E = FailureOf([&] { Reader.Exec("SELECT * FROM secreto"); });
  EXPECT_EQ(E.Failure(), TPgFailure::Permission);
  EXPECT_EQ(E.Message(), "Permiso denegado sobre la tabla 'secreto' en la base de datos '" +
                             Reader.DisplayName() + "'");
  Owner.Exec("DROP TABLE secreto");
}

TEST(PgConnection, ALostConnectionIsReportedAndTheNextStatementReconnects) {
  TPgConnection C(ServerUri());
  {
    // The connection breaks while the statement runs.
    TScopedProgress P([&](const TProgress&) {
      shutdown(PQsocket(C.Handle()), SHUT_RDWR);
      return true;
    });
    EPgError E = FailureOf([&] { C.Exec("SELECT pg_sleep(2)"); });
    EXPECT_EQ(E.Failure(), TPgFailure::ConnectionLost);
    EXPECT_THAT(E.Message(),
                HasSubstr("Se ha perdido la conexión con la base de datos '" + C.DisplayName()));
  }
  EXPECT_FALSE(C.Connected());
  EXPECT_EQ(C.Exec("SELECT 3").Int(0, 0), 3);

  // A session ended by the server while idle is opened again before the next statement.
  const int64_t Pid = C.Exec("SELECT pg_backend_pid()").Int(0, 0);
  TPgConnection Admin(ServerUri());
  TPgParams P;
  Admin.Exec("SELECT pg_terminate_backend(" + P.AddInt(Pid) + "::int)", P);
  for (int I = 0; I < 100 && Admin.Exec("SELECT count(*) FROM pg_stat_activity WHERE pid = " +
                                        std::to_string(Pid))
                                     .Int(0, 0) > 0;
       ++I)
    usleep(20000);
  EXPECT_EQ(C.Exec("SELECT 4").Int(0, 0), 4);
  EXPECT_NE(C.Exec("SELECT pg_backend_pid()").Int(0, 0), Pid);
}

// A server of the test's own, stopped in the middle of a statement and started again.
TEST(PgConnection, AServerStoppedDuringAStatementIsReportedAndReconnectedWhenBack) {
  const std::string Tool = KV_SOURCE_DIR "/tools/pgcluster";
  std::string Uri;
  {
    FILE* P = popen((Tool + " start").c_str(), "r");
    ASSERT_NE(P, nullptr);
    char Line[512] = {};
    if (std::fgets(Line, sizeof Line, P)) Uri = Line;
    pclose(P);
  }
  while (!Uri.empty() && Uri.back() == '\n') Uri.pop_back();
  ASSERT_FALSE(Uri.empty());
  const std::string Folder = Uri.substr(Uri.find("host=") + 5);
  TScopeExit Remove([&] { std::system((Tool + " stop " + Folder).c_str()); });

  TPgConnection C(Uri);
  {
    TScopedProgress P([&](const TProgress&) {
      static bool Stopped = false;
      if (!std::exchange(Stopped, true)) {
        EXPECT_EQ(std::system((Tool + " pause " + Folder).c_str()), 0);
      }
      return true;
    });
    EPgError E = FailureOf([&] { C.Exec("SELECT pg_sleep(30)"); });
    EXPECT_EQ(E.Failure(), TPgFailure::ServerStopped) << E.Message();
    EXPECT_EQ(E.Message(), "El servidor de la base de datos '" + Uri +
                               "' se ha detenido durante la sentencia; la próxima vez se vuelve "
                               "a conectar");
  }
  EPgError E = FailureOf([&] { C.Exec("SELECT 1"); });
  EXPECT_EQ(E.Failure(), TPgFailure::Connect);
  ASSERT_EQ(std::system((Tool + " resume " + Folder).c_str()), 0);
  EXPECT_EQ(C.Exec("SELECT 5").Int(0, 0), 5);
}
