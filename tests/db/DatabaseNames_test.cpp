// Database names: a folder, a SQLite file (by prefix or extension) or a PostgreSQL URI, directly
// or through an alias; a URI's password never shown.
#include <gtest/gtest.h>

#include "Database.h"
#include "db/SqliteTestDb.h"

using namespace kv;

namespace {

TEST(DatabaseNames, KindsByTheirForm) {
  const struct {
    const char* Name;
    TDatabaseKind Kind;
    const char* Target;
  } Cases[] = {
      {"sqlite:/data/ventas.sqlite", TDatabaseKind::SQLite, "/data/ventas.sqlite"},
      {"SQLite:relativa", TDatabaseKind::SQLite, "relativa"},
      {" /data/ventas.SQLITE3 ", TDatabaseKind::SQLite, "/data/ventas.SQLITE3"},
      {"ventas.db3", TDatabaseKind::SQLite, "ventas.db3"},
      {"postgresql://kv@localhost:5433/ventas", TDatabaseKind::PostgreSQL,
       "postgresql://kv@localhost:5433/ventas"},
      {"postgres:///ventas?host=/tmp/pg", TDatabaseKind::PostgreSQL,
       "postgres:///ventas?host=/tmp/pg"},
      {"/data/tablas", TDatabaseKind::Folder, "/data/tablas"},
      {"ventas.db", TDatabaseKind::Folder, "ventas.db"},
      {"", TDatabaseKind::Folder, ""},
  };
  for (const auto& C : Cases) {
    const TDatabaseRef R = ResolveDatabase(C.Name);
    EXPECT_EQ(C.Kind, R.Kind) << C.Name;
    EXPECT_EQ(C.Target, R.Target) << C.Name;
  }
}

TEST(DatabaseNames, PasswordsAreNeverShown) {
  const struct {
    const char* Uri;
    const char* Shown;
  } Cases[] = {
      {"postgresql://kv:secreto@db.example:5432/ventas", "postgresql://kv@db.example:5432/ventas"},
      {"postgres://kv:s%40creto@h/v?sslmode=require", "postgres://kv@h/v?sslmode=require"},
      {"postgresql:///ventas?host=/tmp&password=secreto&user=kv",
       "postgresql:///ventas?host=/tmp&user=kv"},
      {"postgresql://h/v?PASSWORD=x", "postgresql://h/v"},
      {"postgresql://kv@h/v?service=ventas", "postgresql://kv@h/v?service=ventas"},
      {"postgresql://h:5432/v", "postgresql://h:5432/v"},
      {"/carpeta:con@raros", "/carpeta:con@raros"},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(C.Shown, UriWithoutPassword(C.Uri)) << C.Uri;
    EXPECT_EQ(C.Shown, ResolveDatabase(C.Uri).Shown) << C.Uri;
  }
}

TEST(DatabaseNames, AliasesNameDatabasesToo) {
  TSqliteFile Db;
  Db.Exec("CREATE TABLE t (a INTEGER)");
  Db.Insert("t", {{1}, {2}});
  RegisterAlias("VentasKV", Db.Name());
  EXPECT_EQ(TDatabaseKind::SQLite, ResolveDatabase("ventaskv").Kind);
  EXPECT_EQ(Db.Path(), ResolveDatabase("VENTASKV").Target);
  EXPECT_EQ(2, OpenTable("ventaskv", "t")->RecordCount());
  RegisterAlias("VentasKV", Db.Path());  // a path ending in .sqlite needs no prefix
  EXPECT_EQ(2, OpenTable("VentasKV", "T")->RecordCount());
  RegisterAlias("ServidorKV", "postgresql://kv:clave@h/v");
  EXPECT_EQ("postgresql://kv@h/v", ResolveDatabase("servidorkv").Shown);
  try {
    DatabaseDirectory("ServidorKV");
    FAIL();
  } catch (const EDatabaseError& E) {
    EXPECT_EQ("La base de datos 'postgresql://kv@h/v' no es un directorio de archivos de tabla",
              E.Message());
  }
  UnregisterAlias("VentasKV");
  UnregisterAlias("ServidorKV");
}

}  // namespace
