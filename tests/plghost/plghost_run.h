// Runs build/bin/plghost as a child process and captures what it said, for
// the end-to-end tests. Each test works in a folder of its own under
// TEST_WORK_DIR, so tests may run in parallel.
#ifndef TESTS_HOST_PLGHOST_RUN_H
#define TESTS_HOST_PLGHOST_RUN_H

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flac_fixture.h"

namespace plghost_run {

struct Result {
    int exit_code = -1;  // 128 + signal when plghost was killed
    std::string out;
    std::string err;
};

inline std::string quote(const std::string &text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

inline std::string as_text(const std::vector<uint8_t> &bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// TEST_WORK_DIR/<suite>.<test>, made empty for the running test: plghost
// refuses to overwrite, so nothing may be left from an earlier run.
inline std::string test_folder()
{
    const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char &c : name) {
        if (c == '/')
            c = '_';
    }
    const std::string folder = std::string(TEST_WORK_DIR) + "/" + name;
    mkdir(TEST_WORK_DIR, 0755);
    const std::string clear = "rm -rf " + quote(folder);
    EXPECT_EQ(system(clear.c_str()), 0) << clear;
    mkdir(folder.c_str(), 0755);
    return folder;
}

inline bool file_exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Runs `plghost ARGS` (ARGS already quoted for the shell) in `folder`;
// `pipe_to` non-empty sends stdout through that shell command instead of a file.
// `prefix` goes before the command: a wrapper ("setpriv ...") or a shell
// command ending in "; " ("ulimit -n 8; ").
inline Result run(const std::string &folder, const std::string &args, const std::string &pipe_to = "",
                  const std::string &prefix = "")
{
    static int calls = 0;
    const std::string stem = folder + "/.run" + std::to_string(++calls);
    const std::string out_path = stem + ".out", err_path = stem + ".err";
    std::string command = "cd " + quote(folder) + " && " + prefix +
                          quote(std::string(HOST_BIN_DIR) + "/plghost") + " " + args + " 2> " +
                          quote(err_path);
    if (pipe_to.empty())
        command += " > " + quote(out_path);
    else
        command += " | " + pipe_to + " > " + quote(out_path);
    if (!pipe_to.empty())
        command = "set -o pipefail; " + command;
    Result result;
    const int status = system(("bash -c " + quote(command)).c_str());
    if (status != -1 && WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    result.out = as_text(test_fixtures::read_file(out_path));
    result.err = as_text(test_fixtures::read_file(err_path));
    remove(out_path.c_str());
    remove(err_path.c_str());
    return result;
}

// The names in `folder`, sorted, without run()'s own files.
inline std::vector<std::string> folder_entries(const std::string &folder)
{
    std::vector<std::string> names;
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return names;
    while (const dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && name.rfind(".run", 0) != 0)
            names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

inline std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> result;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

}  // namespace plghost_run

#endif
