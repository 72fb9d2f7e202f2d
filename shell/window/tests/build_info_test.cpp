// The build object's script, read back by Python: its keys in byte order and their values.
#include <gtest/gtest.h>

#include <string>

#include "core/testing/python.h"
#include "core/testing/temp_dir.h"
#include "shell/window/build_info.h"

namespace nurvo::window {
namespace {

TEST(BuildInfo, TheScriptSetsTheObjectWithKeysInByteOrder) {
    BuildInfo info;
    info.day_first = true;
    info.discord = true;
    info.hour12 = false;
    info.key = "production";
    info.name = "Nurvo \"Dev\"";
    info.version = "1.1.0";
    const std::string script = init_script(info);
    EXPECT_EQ(script,
              "window.NURVO_BUILD = {\"account\":false,\"dayFirst\":true,\"discord\":true,"
              "\"hour12\":false,\"key\":\"production\",\"name\":\"Nurvo \\\"Dev\\\"\","
              "\"version\":\"1.1.0\"};");

    testing::TempDir dir;
    testing::write_file(dir / "script.js", script);
    testing::write_file(dir / "check.py",
                        "import json, sys\n"
                        "text = open(sys.argv[1], 'rb').read().decode('utf-8')\n"
                        "prefix, suffix = 'window.NURVO_BUILD = ', ';'\n"
                        "assert text.startswith(prefix) and text.endswith(suffix)\n"
                        "pairs = json.loads(text[len(prefix):-1], object_pairs_hook=list)\n"
                        "keys = [k for k, _ in pairs]\n"
                        "assert keys == sorted(keys, key=lambda k: k.encode()), keys\n"
                        "print(json.dumps(dict(pairs), sort_keys=True))\n");
    const auto result = testing::run_python(dir / "check.py", {(dir / "script.js").string()});
    if (!result) {
        GTEST_SKIP() << "python3 cannot be run here";
    }
    ASSERT_EQ(result->exit_code, 0) << result->output;
    EXPECT_EQ(result->output,
              "{\"account\": false, \"dayFirst\": true, \"discord\": true, \"hour12\": false, "
              "\"key\": \"production\", \"name\": \"Nurvo \\\"Dev\\\"\", \"version\": "
              "\"1.1.0\"}\n");
}

TEST(BuildInfo, AnUnknownClockIsNull) {
    BuildInfo info;
    info.name = "Nurvo";
    EXPECT_EQ(build_info_json(info),
              "{\"account\":false,\"dayFirst\":null,\"discord\":false,\"hour12\":null,"
              "\"key\":\"\",\"name\":\"Nurvo\",\"version\":\"\"}");
}

}  // namespace
}  // namespace nurvo::window
