/*
 * Turns the outcomes of a test run into JSON. test_file_json builds the entry of one file, with a
 * nested object for each damaged stretch, and test_json_line puts the finished entries and two
 * counts into the final object. The reason is taken from the line verdict_line makes, so both
 * forms word a result alike. ordered_json keeps the keys in the order they are assigned here.
 */
#include "test_json.h"

#include "damage_words.h"
#include "failure_words.h"
#include "safe_text.h"
#include "test_words.h"

namespace {

using Json = nlohmann::ordered_json;
using Then = DamagedStretch::Then;

const char *verdict_name(const FileOutcome &outcome)
{
    if (outcome.ok())
        return outcome.signature_checked ? "ok" : "no_signature";
    // The first match wins, so a depth that was not decoded gives not_checked even when an input
    // failure is set as well.
    if (outcome.depth_not_decoded())
        return "not_checked";
    if (outcome.input && outcome.input->kind == FileFailure::Kind::md5_mismatch)
        return "md5_mismatch";
    if (outcome.input && outcome.input->kind == FileFailure::Kind::damaged)
        return "damaged";
    return "failed";
}

const char *then_name(Then then)
{
    switch (then) {
    case Then::silenced: return "silenced";
    case Then::input_ends: return "input_ends";
    case Then::cannot_seek: return "cannot_seek";
    case Then::no_length: return "no_length";
    case Then::nothing_after: return "nothing_after";
    }
    return "";
}

Json stretch_json(const DamagedStretch &stretch, const FileFailure &failure)
{
    const int rate = failure.info.sample_rate;
    // The end is one past the last damaged sample, and UINT64_MAX means it is unknown. A stretch
    // from 100 to 200 gives last 199 and samples 100; an unknown end makes last, last_time and
    // samples null.
    const bool end_known = stretch.end != UINT64_MAX;
    Json json;
    json["first"] = stretch.first;
    json["last"] = end_known ? Json(stretch.end - 1) : Json();
    json["first_time"] = sample_clock_text(stretch.first, rate);
    json["last_time"] = end_known ? Json(sample_clock_text(stretch.end - 1, rate)) : Json();
    json["samples"] = end_known ? Json(stretch.end - stretch.first) : Json();
    json["then"] = then_name(stretch.then);
    json["cause"] = failure_words(stretch.cause, failure.header);
    return json;
}

}  // namespace

Json test_file_json(const std::string &file, const FileOutcome &outcome)
{
    const std::string line = verdict_line(file, outcome);
    Json json;
    json["file"] = file;
    json["verdict"] = verdict_name(outcome);
    // The line's words after the name as shown.
    const size_t colon = line.find(": ");
    json["reason"] = colon == std::string::npos ? line : line.substr(colon + 2);
    // Made an array explicitly, so a file without damage gets [] and not null.
    Json damaged = Json::array();
    // Stays null unless the failure is damage with a known end.
    Json samples;
    uint64_t lost = 0;
    if (outcome.input) {
        const FileFailure &failure = *outcome.input;
        if (failure.kind == FileFailure::Kind::damaged && failure.end != UINT64_MAX)
            samples = failure.end - failure.start;
        for (const DamagedStretch &stretch : failure.damaged)
            damaged.push_back(stretch_json(stretch, failure));
        lost = samples_lost(failure);
    }
    json["samples"] = samples;
    json["samples_lost"] = lost;
    json["damaged"] = damaged;
    return json;
}

std::string test_json_line(const std::vector<Json> &files, size_t failed, size_t not_checked)
{
    Json json;
    json["files"] = files;
    json["failed"] = failed;
    json["not_checked"] = not_checked;
    return one_line_json(json);
}
