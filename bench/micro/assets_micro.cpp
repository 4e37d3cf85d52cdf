// Micro figures of the embedded file table: the lookup behind every /static/ request.
#include "assets.hpp"

#include <benchmark/benchmark.h>

namespace {

void static_assets_get(benchmark::State& state, std::string_view path) {
    for (auto _ : state) {
        auto asset = vorn::StaticAssets::get(path);
        benchmark::DoNotOptimize(asset);
    }
}
BENCHMARK_CAPTURE(static_assets_get, favicon, std::string_view("favicon.svg"));
BENCHMARK_CAPTURE(static_assets_get, bootstrap_css, std::string_view("css/bootstrap.min.css"));
BENCHMARK_CAPTURE(static_assets_get, missing, std::string_view("js/no-such-file.js"));

}  // namespace
