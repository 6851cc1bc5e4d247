/*
 * Turns a fontconfig pattern into the path of a font file and remembers the answer for the life of
 * the process. A lookup parses the pattern, optionally checks that its family is installed, and
 * only then lets fontconfig substitute and pick the best face. Results, empty ones included, sit
 * in a static map guarded by one mutex, which is held for the whole lookup, so concurrent callers
 * wait for each other.
 */
#include "fontfind.h"

#include <fontconfig/fontconfig.h>

#include <cstring>
#include <map>
#include <mutex>
#include <strings.h>

namespace {

// Families fontconfig's configuration maps onto installed ones.
bool IsGenericFamily(const char* family) {
    for (const char* generic : {"sans", "sans-serif", "serif", "monospace", "mono", "cursive", "fantasy", "system-ui"})
        if (!strcasecmp(family, generic)) return true;
    return false;
}

// Whether some installed face has the family, as fontconfig compares names
// (case and spaces aside).
bool FamilyInstalled(FcConfig* config, const FcChar8* family) {
    FcPattern* query = FcPatternCreate();
    FcPatternAddString(query, FC_FAMILY, family);
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet* set = FcFontList(config, query, objects);
    const bool found = set && set->nfont > 0;
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(query);
    return found;
}

}  // namespace

std::string FindFontFile(const std::string& pattern, FontMatch match) {
    // One lookup at a time, each pattern looked up once: loading fontconfig's
    // configuration takes longer than laying a field out.
    static std::mutex lock;
    static std::map<std::pair<std::string, FontMatch>, std::string> found;
    std::lock_guard<std::mutex> hold(lock);
    auto known = found.find({pattern, match});
    if (known != found.end()) return known->second;
    FcConfig* config = FcInitLoadConfigAndFonts();
    // This return skips the map, so a failed load is tried again on the next call.
    if (!config) return "";
    std::string file;
    FcPattern* wanted = FcNameParse(reinterpret_cast<const FcChar8*>(pattern.c_str()));
    if (wanted) {
        bool allowed = true;
        FcChar8* family = nullptr;
        // Must run before FcConfigSubstitute, which can add fallback families to the pattern. Only
        // the first family is tested; a pattern without one stays allowed.
        if (match == FontMatch::kFamily && FcPatternGetString(wanted, FC_FAMILY, 0, &family) == FcResultMatch &&
            !IsGenericFamily(reinterpret_cast<const char*>(family)))
            allowed = FamilyInstalled(config, family);
        if (allowed) {
            FcConfigSubstitute(config, wanted, FcMatchPattern);
            FcDefaultSubstitute(wanted);
            FcResult result = FcResultNoMatch;
            FcPattern* best = FcFontMatch(config, wanted, &result);
            FcChar8* path = nullptr;
            // The path belongs to best, so it is copied into file before best is destroyed.
            if (best && FcPatternGetString(best, FC_FILE, 0, &path) == FcResultMatch) file = reinterpret_cast<const char*>(path);
            if (best) FcPatternDestroy(best);
        }
        FcPatternDestroy(wanted);
    }
    FcConfigDestroy(config);
    found[{pattern, match}] = file;
    return file;
}
