// Micro figures of routing: the service's own route table, matched against
// the paths that carry most traffic.
#include "app_state.hpp"
#include "http/router.hpp"
#include "routes/create_router.hpp"

#include <benchmark/benchmark.h>

namespace {

std::shared_ptr<const vorn::http::Router> service_router() {
    auto state = std::make_shared<vorn::AppState>();
    return vorn::routes::create_router(state);
}

void router_match(benchmark::State& state, std::string_view path) {
    const auto router = service_router();
    for (auto _ : state) {
        auto match = router->match(boost::beast::http::verb::get, path);
        benchmark::DoNotOptimize(match);
    }
}
BENCHMARK_CAPTURE(router_match, health, std::string_view("/health"));
BENCHMARK_CAPTURE(router_match, static_file, std::string_view("/static/css/bootstrap.min.css"));
BENCHMARK_CAPTURE(router_match, user_ws, std::string_view("/ws/user/12345"));
BENCHMARK_CAPTURE(router_match, unmatched, std::string_view("/some/unknown/path"));

}  // namespace
