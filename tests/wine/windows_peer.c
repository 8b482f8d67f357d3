/* windows_peer.c - a Windows program of the family, for the tests under Wine. It uses
 * Win32 calls only and keeps the family's files the way a program built for Windows
 * does: it takes a databank's lock by moving the databank to its swap file.
 *
 *   windows_peer sets NAME PREFIX N
 *       N times SetEntry(NAME, PREFIX<i>, <i>) for i = 1..N, then exits 0.
 *   windows_peer companion
 *       plays the companion: finds its files through C:\FileLoc, sets "VELT running" to
 *       Yes (and "VELT temp folder" to the temp folder it uses) in STATUS, then takes the
 *       entries from the top of its PO input file and carries out
 *         SET name = value, APPEND base = value, QUIT
 *       one command a line. QUIT sets "VELT running" to No and ends the program.
 *
 * The temp folder is XEB, else TEMP, else TMP, else the program folder; the swap file of
 * a databank is <temp>\DSP.<folder word>.<file word>.TMP. A writer waits while the swap
 * file exists, moves the databank there (MoveFile, never replacing), writes the new
 * databank from the swap file's lines and deletes the swap file. A move that fails (the
 * swap was taken meanwhile, or another writer moved the databank first) sends it back to
 * waiting. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define PATH_CHARS 1024

static char tempDir[PATH_CHARS];
static char runPath[PATH_CHARS];

/* ---- text ---- */

static void Trim(const char* text, size_t length, const char** start, size_t* trimmed) {
  while (length > 0 && *text == ' ') {
    ++text;
    --length;
  }
  while (length > 0 && text[length - 1] == ' ') --length;
  *start = text;
  *trimmed = length;
}

static int EqualsNoCase(const char* a, size_t aLength, const char* b, size_t bLength) {
  size_t i;
  if (aLength != bLength) return 0;
  for (i = 0; i < aLength; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = (char)(x - 32);
    if (y >= 'a' && y <= 'z') y = (char)(y - 32);
    if (x != y) return 0;
  }
  return 1;
}

/* A growing buffer of bytes. */
typedef struct {
  char* data;
  size_t size;
  size_t capacity;
} Buffer;

static void Append(Buffer* buffer, const char* text, size_t length) {
  if (buffer->size + length + 1 > buffer->capacity) {
    size_t capacity = buffer->capacity ? buffer->capacity * 2 : 4096;
    while (capacity < buffer->size + length + 1) capacity *= 2;
    buffer->data = (char*)realloc(buffer->data, capacity);
    buffer->capacity = capacity;
  }
  memcpy(buffer->data + buffer->size, text, length);
  buffer->size += length;
  buffer->data[buffer->size] = '\0';
}

static void AppendText(Buffer* buffer, const char* text) { Append(buffer, text, strlen(text)); }

/* The next line of text from *at: its start and length; a line ends at CR LF, a lone CR
 * or a lone LF. 0 at the end. */
static int NextLine(const Buffer* text, size_t* at, const char** line, size_t* length) {
  size_t end;
  if (*at >= text->size) return 0;
  end = *at;
  while (end < text->size && text->data[end] != '\r' && text->data[end] != '\n') ++end;
  *line = text->data + *at;
  *length = end - *at;
  if (end < text->size && text->data[end] == '\r' && end + 1 < text->size && text->data[end + 1] == '\n') ++end;
  *at = end + 1;
  return 1;
}

/* ---- files ---- */

static int Exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

static int ReadAll(const char* path, Buffer* content) {
  char block[65536];
  DWORD got = 0;
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return 0;
  while (ReadFile(file, block, sizeof block, &got, NULL) && got > 0) Append(content, block, got);
  CloseHandle(file);
  return 1;
}

static int WriteAll(const char* path, DWORD disposition, const Buffer* content) {
  DWORD written = 0;
  int whole;
  HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, NULL, disposition, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return 0;
  whole = content->size == 0 ||
          (WriteFile(file, content->data, (DWORD)content->size, &written, NULL) && written == content->size);
  CloseHandle(file);
  return whole;
}

/* ---- databanks ---- */

static void FindTempDir(void) {
  const char* names[] = {"XEB", "TEMP", "TMP"};
  int i;
  char* slash;
  GetModuleFileNameA(NULL, runPath, PATH_CHARS);
  slash = strrchr(runPath, '\\');
  if (slash != NULL) *slash = '\0';
  for (i = 0; i < 3; ++i) {
    DWORD length = GetEnvironmentVariableA(names[i], tempDir, PATH_CHARS);
    if (length > 0 && length < PATH_CHARS) return;
  }
  strcpy(tempDir, runPath);
}

static void DatabankPath(const char* name, char* path) {
  if (strchr(name, ':') == NULL) {
    snprintf(path, PATH_CHARS, "%s\\%s", runPath, name);
  } else {
    snprintf(path, PATH_CHARS, "%s", name);
  }
}

/* The swap path: the folder word is "Root" for C:\FileLoc, else the last folder of the
 * name; the file word is the file's name as its folder lists it, or as the name spells
 * it while the file is missing (moved away by another writer). */
static void SwapPath(const char* name, const char* path, char* swap) {
  char folderWord[PATH_CHARS] = "";
  char fileWord[MAX_PATH] = "";
  const char* last = strrchr(name, '\\');
  WIN32_FIND_DATAA found;
  HANDLE search;
  if (strcmp(name, "C:\\FileLoc") == 0) {
    strcpy(folderWord, "Root");
  } else if (last != NULL) {
    const char* before = last;
    while (before > name && before[-1] != '\\') --before;
    snprintf(folderWord, sizeof folderWord, "%.*s", (int)(last - before), before);
  }
  search = FindFirstFileA(path, &found);
  if (search != INVALID_HANDLE_VALUE) {
    snprintf(fileWord, sizeof fileWord, "%s", found.cFileName);
    FindClose(search);
  } else {
    snprintf(fileWord, sizeof fileWord, "%s", last != NULL ? last + 1 : name);
  }
  snprintf(swap, PATH_CHARS, "%s\\DSP.%s.%s.TMP", tempDir, folderWord, fileWord);
}

/* The value of the first entry of key, trimmed; empty when there is none. */
static void Query(const char* name, const char* key, char* value, size_t size) {
  char path[PATH_CHARS];
  Buffer content = {0};
  size_t at = 0, keyLength, lineLength;
  const char *wanted, *line;
  value[0] = '\0';
  DatabankPath(name, path);
  Trim(key, strlen(key), &wanted, &keyLength);
  if (!ReadAll(path, &content)) return;
  while (NextLine(&content, &at, &line, &lineLength)) {
    const char* equals = memchr(line, '=', lineLength);
    const char *k, *v;
    size_t kl, vl;
    if (equals == NULL) continue;
    Trim(line, (size_t)(equals - line), &k, &kl);
    if (!EqualsNoCase(k, kl, wanted, keyLength)) continue;
    Trim(equals + 1, lineLength - (size_t)(equals + 1 - line), &v, &vl);
    snprintf(value, size, "%.*s", (int)vl, v);
    break;
  }
  free(content.data);
}

/* The lines of the previous databank that a set of key keeps. */
static int Kept(const char* line, size_t length, const char* wanted, size_t wantedLength) {
  const char* equals = memchr(line, '=', length);
  const char* text;
  size_t textLength;
  if (equals != NULL && equals > line) {
    const char* k;
    size_t kl;
    Trim(line, (size_t)(equals - line), &k, &kl);
    if (EqualsNoCase(k, kl, wanted, wantedLength)) return 0;
  }
  Trim(line, length, &text, &textLength);
  return textLength > 0 && text[0] != '=' && text[textLength - 1] != '=';
}

/* Wine's MoveFile is not exclusive between two Wine programs either: one that opened the
 * databank for its move before the other renamed it to the swap path finds the swap to be
 * the very file it opened, and reports success without moving anything. Both then write
 * the databank. Instances of this peer therefore also hold a named mutex, which Wine keeps
 * across the programs of one prefix; the swap file stays the lock that Linux writers meet. */
static HANDLE writers;

static void SetEntryLocked(const char* name, const char* key, const char* value);

static void SetEntry(const char* name, const char* key, const char* value) {
  if (writers == NULL) writers = CreateMutexA(NULL, FALSE, "KorvanTestPeerDatabankWriters");
  WaitForSingleObject(writers, INFINITE);
  SetEntryLocked(name, key, value);
  ReleaseMutex(writers);
}

static void SetEntryLocked(const char* name, const char* key, const char* value) {
  char path[PATH_CHARS], swap[PATH_CHARS];
  const char *wanted, *v;
  size_t wantedLength, valueLength;
  Trim(key, strlen(key), &wanted, &wantedLength);
  Trim(value, strlen(value), &v, &valueLength);
  DatabankPath(name, path);
  for (;;) {
    Buffer previous = {0}, fresh = {0};
    size_t at = 0, lineLength;
    const char* line;
    SwapPath(name, path, swap);
    while (Exists(swap)) {
      Sleep(1);
      SwapPath(name, path, swap);
    }
    if (!Exists(path)) {
      /* Missing while another writer has it moved away: wait for its rewrite. */
      SwapPath(name, path, swap);
      if (Exists(swap)) continue;
      /* A new databank, unless another writer creates it first. */
      if (value[0] == '\0') return;
      Append(&fresh, wanted, wantedLength);
      AppendText(&fresh, "=");
      Append(&fresh, v, valueLength);
      AppendText(&fresh, "\r\n");
      if (WriteAll(path, CREATE_NEW, &fresh)) {
        free(fresh.data);
        return;
      }
      free(fresh.data);
      continue;
    }
    if (!MoveFileA(path, swap)) continue; /* taken meanwhile: wait again */
    ReadAll(swap, &previous);
    while (NextLine(&previous, &at, &line, &lineLength)) {
      if (!Kept(line, lineLength, wanted, wantedLength)) continue;
      Append(&fresh, line, lineLength);
      AppendText(&fresh, "\r\n");
    }
    if (value[0] != '\0') {
      Append(&fresh, wanted, wantedLength);
      AppendText(&fresh, "=");
      Append(&fresh, v, valueLength);
      AppendText(&fresh, "\r\n");
    }
    if (fresh.data == NULL) AppendText(&fresh, "");
    if (!WriteAll(path, CREATE_ALWAYS, &fresh)) fprintf(stderr, "cannot write %s: error %lu\n", path, GetLastError());
    DeleteFileA(swap);
    free(previous.data);
    free(fresh.data);
    return;
  }
}

static int Sets(const char* name, const char* prefix, int count) {
  int i;
  for (i = 1; i <= count; ++i) {
    char key[256], value[32];
    snprintf(key, sizeof key, "%s%d", prefix, i);
    snprintf(value, sizeof value, "%d", i);
    SetEntry(name, key, value);
  }
  return 0;
}

/* ---- the companion ---- */

static void LocateFile(const char* key, const char* defaultName, char* path) {
  Query("C:\\FileLoc", key, path, PATH_CHARS);
  if (path[0] == '\0') {
    snprintf(path, PATH_CHARS, "%s\\%s", runPath, defaultName);
    SetEntry("C:\\FileLoc", key, path);
  }
}

static void InterfacePath(const char* name, char* path) {
  char resolved[PATH_CHARS];
  DatabankPath(name, resolved);
  if (resolved[0] == '\\') {
    snprintf(path, PATH_CHARS, "%s%s", tempDir, resolved);
  } else {
    snprintf(path, PATH_CHARS, "%s", resolved);
  }
}

/* The entry at the top of the interface file, without its separator lines; the file
 * then holds everything from its second separator line on. Empty when there is none. */
static int TakeTopEntry(const char* path, Buffer* entry) {
  char swap[PATH_CHARS];
  const char* base = strrchr(path, '\\');
  Buffer content = {0}, rest = {0};
  size_t at = 0, lineLength;
  const char* line;
  int separators = 0;
  static unsigned counter = 0;
  WIN32_FILE_ATTRIBUTE_DATA info;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &info) || (info.nFileSizeLow == 0 && info.nFileSizeHigh == 0)) {
    return 0;
  }
  do {
    snprintf(swap, sizeof swap, "%s\\DOD.%s.%X.%X.TMP", tempDir, base != NULL ? base + 1 : path, ++counter,
             (unsigned)(rand() % 4096));
  } while (Exists(swap));
  if (!MoveFileA(path, swap)) return 0;
  ReadAll(swap, &content);
  while (NextLine(&content, &at, &line, &lineLength)) {
    if (lineLength >= 3 && memcmp(line, "---", 3) == 0) ++separators;
    if (separators >= 2) {
      Append(&rest, line, lineLength);
      AppendText(&rest, "\r\n");
    } else if (!(lineLength >= 3 && memcmp(line, "---", 3) == 0)) {
      Append(entry, line, lineLength);
      AppendText(entry, "\r\n");
    }
  }
  {
    /* Entries appended after the move went to a new file at the path: kept after ours. */
    Buffer appended = {0};
    if (ReadAll(path, &appended)) Append(&rest, appended.data ? appended.data : "", appended.size);
    free(appended.data);
  }
  if (rest.data == NULL) AppendText(&rest, "");
  WriteAll(path, CREATE_ALWAYS, &rest);
  DeleteFileA(swap);
  free(content.data);
  free(rest.data);
  return 1;
}

/* Carries out one command line; 1 when it was QUIT. */
static int CarryOut(const char* line, size_t length, const char* variables) {
  const char *text, *equals, *rest;
  size_t textLength, restLength;
  char name[512], value[2048];
  Trim(line, length, &text, &textLength);
  if (textLength >= 4 && EqualsNoCase(text, 4, "QUIT", 4) && (textLength == 4 || text[4] == ' ')) return 1;
  equals = memchr(text, '=', textLength);
  if (equals == NULL) return 0;
  if (textLength > 4 && EqualsNoCase(text, 4, "SET ", 4)) {
    rest = text + 4;
  } else if (textLength > 7 && EqualsNoCase(text, 7, "APPEND ", 7)) {
    rest = text + 7;
  } else {
    return 0;
  }
  {
    const char* k;
    size_t kl;
    Trim(rest, (size_t)(equals - rest), &k, &kl);
    snprintf(name, sizeof name, "%.*s", (int)kl, k);
    Trim(equals + 1, textLength - (size_t)(equals + 1 - text), &rest, &restLength);
    snprintf(value, sizeof value, "%.*s", (int)restLength, rest);
  }
  if (text[0] == 'S' || text[0] == 's') {
    SetEntry(variables, name, value);
  } else {
    int number = 1;
    char key[600], found[2048];
    for (;; ++number) {
      snprintf(key, sizeof key, "%s%d", name, number);
      Query(variables, key, found, sizeof found);
      if (found[0] == '\0') break;
    }
    SetEntry(variables, key, value);
  }
  return 0;
}

static int Companion(void) {
  char input[PATH_CHARS], variables[PATH_CHARS], status[PATH_CHARS], inputPath[PATH_CHARS];
  int quit = 0;
  Query("C:\\FileLoc", "STATUS", status, sizeof status);
  if (status[0] == '\0') {
    snprintf(status, sizeof status, "%s\\STATUS", tempDir);
    SetEntry("C:\\FileLoc", "STATUS", status);
  }
  LocateFile("VELT PO Input", "PO_Input.txt", input);
  LocateFile("VELT Data variables", "Data_Variables", variables);
  InterfacePath(input, inputPath);
  SetEntry(status, "VELT temp folder", tempDir);
  SetEntry(status, "VELT running", "Yes");
  while (!quit) {
    Buffer entry = {0};
    if (TakeTopEntry(inputPath, &entry)) {
      size_t at = 0, lineLength;
      const char* line;
      while (!quit && NextLine(&entry, &at, &line, &lineLength)) quit = CarryOut(line, lineLength, variables);
      free(entry.data);
    } else {
      Sleep(100);
    }
  }
  SetEntry(status, "VELT running", "No");
  return 0;
}

int main(int argc, char** argv) {
  FindTempDir();
  srand(GetTickCount());
  if (argc == 5 && strcmp(argv[1], "sets") == 0) return Sets(argv[2], argv[3], atoi(argv[4]));
  if (argc == 2 && strcmp(argv[1], "companion") == 0) return Companion();
  /* Started by a path alone, as a companion is started. */
  if (argc == 1) return Companion();
  fprintf(stderr, "usage: windows_peer sets NAME PREFIX N | windows_peer companion\n");
  return 2;
}
