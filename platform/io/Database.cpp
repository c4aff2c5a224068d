// Databases: aliases (registered by code or read once from KV_ALIASES) and the resolution of
// table names to files inside a database directory.
#include "Database.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "DB.h"
#include "IoUtil.h"
#include "SysUtils.h"
#include "Unicode.h"

namespace kv {

namespace {

std::mutex AliasLock;
// Upper-cased alias name -> directory.
std::map<std::string, std::string>& Aliases() {
  static std::map<std::string, std::string> M;
  return M;
}
bool EnvRead = false;

std::string AliasKey(const std::string& Name) {
  return AnsiUpperCase(Trim(Name));
}

// Reads KV_ALIASES="NAME=dir;NAME2=dir" the first time aliases are needed. Aliases registered
// by code before that keep their directory.
void ReadEnvAliasesLocked() {
  if (EnvRead) return;
  EnvRead = true;
  const char* Env = std::getenv("KV_ALIASES");
  if (!Env) return;
  std::string S(Env);
  size_t Start = 0;
  while (Start <= S.size()) {
    size_t End = S.find(';', Start);
    if (End == std::string::npos) End = S.size();
    std::string Item = S.substr(Start, End - Start);
    size_t Eq = Item.find('=');
    if (Eq != std::string::npos) {
      std::string Key = AliasKey(Item.substr(0, Eq));
      std::string Dir = Trim(Item.substr(Eq + 1));
      if (!Key.empty() && !Dir.empty()) Aliases().emplace(Key, Dir);
    }
    Start = End + 1;
  }
}

bool IsDirectory(const std::string& P) {
  struct stat St;
  return ::stat(P.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

bool HasTableExtension(const std::string& Name) {
  std::string Ext = LowerCase(ExtractFileExt(Name));
  return Ext == ".db" || Ext == ".dbf" || Ext == ".txt";
}

// Splits a table name into the directory it lives in and its file name.
void SplitTableName(const std::string& DatabaseName, const std::string& TableName, std::string& Dir,
                    std::string& File) {
  std::string T = Trim(TableName);
  if (T.empty()) throw EDatabaseError("Falta el nombre de la tabla");
  std::string Full = !T.empty() && T[0] == '/' ? T : JoinPath(DatabaseDirectory(DatabaseName), T);
  size_t Slash = Full.find_last_of('/');
  Dir = Full.substr(0, Slash == 0 ? 1 : Slash);
  File = Full.substr(Slash + 1);
  if (File.empty()) throw EDatabaseError("El nombre de tabla '" + TableName + "' no es válido");
}

}  // namespace

void RegisterAlias(const std::string& Name, const std::string& Directory) {
  std::lock_guard<std::mutex> G(AliasLock);
  ReadEnvAliasesLocked();
  Aliases()[AliasKey(Name)] = Directory;
}

void UnregisterAlias(const std::string& Name) {
  std::lock_guard<std::mutex> G(AliasLock);
  ReadEnvAliasesLocked();
  Aliases().erase(AliasKey(Name));
}

namespace {

bool StartsWithNoCase(const std::string& S, const char* Prefix) {
  const std::string P(Prefix);
  return S.size() >= P.size() && LowerCase(S.substr(0, P.size())) == P;
}

// The alias's target and whether Name was one.
bool FindAlias(const std::string& Name, std::string& Target) {
  std::lock_guard<std::mutex> G(AliasLock);
  ReadEnvAliasesLocked();
  auto It = Aliases().find(AliasKey(Name));
  if (It == Aliases().end()) return false;
  Target = It->second;
  return true;
}

}  // namespace

TDatabaseKind DatabaseKindOf(const std::string& Name) {
  const std::string N = Trim(Name);
  if (StartsWithNoCase(N, "postgresql://") || StartsWithNoCase(N, "postgres://"))
    return TDatabaseKind::PostgreSQL;
  if (StartsWithNoCase(N, "sqlite:")) return TDatabaseKind::SQLite;
  const std::string Ext = LowerCase(ExtractFileExt(N));
  if ((Ext == ".sqlite" || Ext == ".sqlite3" || Ext == ".db3") && !IsDirectory(N))
    return TDatabaseKind::SQLite;
  return TDatabaseKind::Folder;
}

std::string UriWithoutPassword(const std::string& Uri) {
  if (DatabaseKindOf(Uri) != TDatabaseKind::PostgreSQL) return Uri;
  std::string R = Uri;
  // scheme://user:password@host...: the authority ends at the first '/', '?' or '#' after "//".
  const size_t Start = R.find("//") + 2;
  const size_t AuthorityEnd = std::min(R.find_first_of("/?#", Start), R.size());
  const size_t At = R.rfind('@', AuthorityEnd);
  if (At != std::string::npos && At >= Start) {
    const size_t Colon = R.find(':', Start);
    if (Colon != std::string::npos && Colon < At) R.erase(Colon, At - Colon);
  }
  // ...?a=1&password=x&b=2: the parameter goes with one of its separators.
  const size_t Query = R.find('?');
  if (Query == std::string::npos) return R;
  std::string Params = R.substr(Query + 1), Kept;
  size_t From = 0;
  while (From <= Params.size()) {
    size_t End = Params.find('&', From);
    if (End == std::string::npos) End = Params.size();
    const std::string Item = Params.substr(From, End - From);
    if (!StartsWithNoCase(Item, "password=") && !Item.empty())
      Kept += (Kept.empty() ? "" : "&") + Item;
    From = End + 1;
  }
  return R.substr(0, Query) + (Kept.empty() ? "" : "?" + Kept);
}

TDatabaseRef ResolveDatabase(const std::string& DatabaseName) {
  TDatabaseRef Ref;
  const std::string Name = Trim(DatabaseName);
  std::string Target = Name;
  if (!Name.empty()) FindAlias(Name, Target);
  Ref.Kind = DatabaseKindOf(Target);
  Ref.Target = Trim(Target);
  if (Ref.Kind == TDatabaseKind::SQLite && StartsWithNoCase(Ref.Target, "sqlite:"))
    Ref.Target = Ref.Target.substr(7);
  Ref.Shown = Ref.Kind == TDatabaseKind::PostgreSQL ? UriWithoutPassword(Ref.Target) : Ref.Target;
  return Ref;
}

std::string DatabaseDirectory(const std::string& DatabaseName) {
  std::string Name = Trim(DatabaseName);
  if (Name.empty()) {
    char Buf[4096];
    if (!::getcwd(Buf, sizeof Buf)) throw EDatabaseError("No se puede leer el directorio actual");
    return Buf;
  }
  const TDatabaseRef Ref = ResolveDatabase(Name);
  if (Ref.Kind != TDatabaseKind::Folder)
    throw EDatabaseError("La base de datos '" + Ref.Shown +
                         "' no es un directorio de archivos de tabla");
  std::string Target;
  if (FindAlias(Name, Target)) {
    if (!IsDirectory(Target))
      throw EDatabaseError("El directorio '" + Target + "' del alias '" + Name + "' no existe");
    return Target;
  }
  if (IsDirectory(Name)) return Name;
  throw EDatabaseError("No existe el alias ni el directorio '" + Name + "'");
}

std::string ResolveTablePath(const std::string& DatabaseName, const std::string& TableName) {
  std::string Dir, File;
  SplitTableName(DatabaseName, TableName, Dir, File);
  if (!IsDirectory(Dir))
    throw EDatabaseError("No se encuentra la tabla '" + TableName + "': el directorio '" + Dir +
                         "' no existe");
  std::vector<std::string> Candidates;
  if (HasTableExtension(File)) {
    Candidates.push_back(File);
  } else {
    // A name with another extension ("orders.2024") may still name a file exactly.
    if (!ExtractFileExt(File).empty()) Candidates.push_back(File);
    for (const char* Ext : {".db", ".dbf", ".txt"}) Candidates.push_back(File + Ext);
  }
  for (const std::string& C : Candidates) {
    std::string Found = FindFileIgnoringCase(Dir, C);
    if (!Found.empty()) return Found;
  }
  throw EDatabaseError("No se encuentra la tabla '" + TableName + "' en '" + Dir + "'");
}

std::string TargetTablePath(const std::string& DatabaseName, const std::string& TableName) {
  std::string Dir, File;
  SplitTableName(DatabaseName, TableName, Dir, File);
  if (!HasTableExtension(File)) {
    for (const char* Ext : {".db", ".dbf", ".txt"}) {
      std::string Found = FindFileIgnoringCase(Dir, File + Ext);
      if (!Found.empty()) return Found;
    }
    return JoinPath(Dir, File + ".db");
  }
  std::string Found = FindFileIgnoringCase(Dir, File);
  return Found.empty() ? JoinPath(Dir, File) : Found;
}

namespace {

std::mutex ConfinedLock;
// The confined folders, as canonical paths.
std::set<std::string>& ConfinedFolders() {
  static std::set<std::string> S;
  return S;
}

std::string CanonicalFolder(const std::string& DatabaseName) {
  std::error_code Ec;
  const auto P = std::filesystem::weakly_canonical(
      std::filesystem::absolute(DatabaseDirectory(DatabaseName), Ec), Ec);
  return P.string();
}

}  // namespace

void SetDatabaseConfined(const std::string& DatabaseName, bool Confined) {
  const std::string Folder = CanonicalFolder(DatabaseName);
  std::lock_guard<std::mutex> G(ConfinedLock);
  if (Confined)
    ConfinedFolders().insert(Folder);
  else
    ConfinedFolders().erase(Folder);
}

bool DatabaseConfined(const std::string& DatabaseName) {
  {
    std::lock_guard<std::mutex> G(ConfinedLock);
    if (ConfinedFolders().empty()) return false;
  }
  std::string Folder;
  try {
    if (ResolveDatabase(DatabaseName).Kind != TDatabaseKind::Folder) return false;
    Folder = CanonicalFolder(DatabaseName);
  } catch (const EDatabaseError&) {
    return false;  // no folder: nothing to confine (opening it says why)
  }
  std::lock_guard<std::mutex> G(ConfinedLock);
  return ConfinedFolders().count(Folder) > 0;
}

}  // namespace kv
