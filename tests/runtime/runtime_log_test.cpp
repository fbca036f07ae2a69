// av_log from several threads at once, as a host decoding with -j does: each
// call's line keeps its context prefix and comes out whole.
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ffmpeg_api.h"

namespace {

// av_log calls this through the class to get the name in the prefix, so lines start with "[worker
// @", the text the sscanf pattern below expects, and not with the class name "Worker".
const char *worker_name(void *)
{
    return "worker";
}

const AVClass worker_class = {"Worker", worker_name, nullptr};

struct WorkerContext {
    // av_log takes the first bytes of its context as a pointer to an AVClass, so this has to stay
    // the first member.
    const AVClass *av_class = &worker_class;
};

// Runs `body` with standard error sent to a temporary file; answers what it wrote.
template <typename Body>
std::string capture_stderr(Body body)
{
    FILE *capture = tmpfile();
    EXPECT_NE(capture, nullptr);
    if (capture == nullptr)
        return "";
    // Text already buffered must go to the real standard error before the descriptor is switched,
    // or it would end up in the capture.
    fflush(stderr);
    const int saved = dup(fileno(stderr));
    dup2(fileno(capture), fileno(stderr));
    body();
    fflush(stderr);
    dup2(saved, fileno(stderr));
    close(saved);
    std::string text;
    // The duplicated descriptor shares its file offset with the capture, so after the writes it
    // stands at the end and has to go back to the start.
    rewind(capture);
    char chunk[4096];
    size_t size;
    while ((size = fread(chunk, 1, sizeof(chunk), capture)) > 0)
        text.append(chunk, size);
    fclose(capture);
    return text;
}

TEST(RuntimeLog, LinesFromManyThreadsEachKeepTheirPrefixAndStayWhole)
{
    const int threads = 8;
    const int lines_each = 400;
    const int level = av_log_get_level();
    av_log_set_level(AV_LOG_INFO);
    const std::string text = capture_stderr([&] {
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([t] {
                WorkerContext context;
                for (int n = 0; n < lines_each; ++n)
                    av_log(&context, AV_LOG_INFO, "thread %d line %d\n", t, n);
            });
        for (std::thread &worker : workers)
            worker.join();
    });
    av_log_set_level(level);

    std::vector<int> next_line(threads, 0);
    size_t start = 0;
    int lines = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1, ++lines) {
        const std::string line = text.substr(start, end - start);
        int t = -1, n = -1, length = 0;
        // %n is stored only when everything before it matched, so a broken prefix leaves length at
        // 0, and text run on from another thread makes it shorter than the line. An empty line
        // passes the length check but fails the next one, with t still -1.
        sscanf(line.c_str(), "[worker @ %*p]thread %d line %d%n", &t, &n, &length);
        ASSERT_EQ(static_cast<size_t>(length), line.size()) << "line " << lines << ": " << line;
        ASSERT_TRUE(t >= 0 && t < threads) << line;
        EXPECT_EQ(n, next_line[t]++) << "each thread's lines in its order";
    }
    EXPECT_EQ(start, text.size()) << "the output ends with a whole line";
    EXPECT_EQ(lines, threads * lines_each);
}

}  // namespace
