// sbmark-summary's work on a large experiment: 10,000 output logs of 49
// validated images each (490,000 records) in 20 observer folders, gathered,
// summarised and written as the program writes its results.  Reports
// records per second and the peak resident memory (getrusage), and the peak
// above the program's start per record kept, for 1,000 logs and then 10,000:
// the figure per record stays the same, the memory grows with the records
// kept, not with the number of files read (each file's text is dropped once
// parsed).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "apps/sbmark_summary/summary.h"

namespace {

constexpr int kObservers = 20, kImages = 49;


// Writes `logs` output logs spread over the observer folders of a new
// scratch folder, removed at exit.
std::string make_logs(int logs) {
  char tmpl[] = "/tmp/qel_summary_benchXXXXXX";
  if (!mkdtemp(tmpl)) abort();
  const std::string root = tmpl;
  unsigned seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % 10000 / 10000.0;
  };
  for (int o = 0; o < kObservers; o++) mkdir((root + "/observer" + std::to_string(o)).c_str(), 0755);
  for (int i = 0; i < logs; i++) {
    const int o = i % kObservers, session = i / kObservers;
    char name[256];
    snprintf(name, sizeof name, "%s/observer%d/output_2026%02d%02d_%02d_%02d_%02d.log", root.c_str(), o,
             session / 2000 % 12 + 1, session / 80 % 25 + 1, session / 3600 % 24, session / 60 % 60,
             session % 60);
    FILE* f = fopen(name, "w");
    if (!f) abort();
    fprintf(f, "curve: %d (1: linear, 2: ^2, 3: sqrt)\ntime: %.17s\n", 1 + i % 3,
            name + root.size() + strlen("/observer") + std::to_string(o).size() + 8);
    for (int k = 0; k < kImages; k++) {
      const int level = 1 + k % 5, type = 1 + k / 5 % 4;
      fprintf(f, "im: image%02d.png, wavSB: [%d,%d]\nacoef : %12.12lf\nbcoef : %12.12lf\n\n", k, level,
              type, 1e-4 * (1 + next()) * level, 2e-5 * (1 + next()));
    }
    fclose(f);
  }
  return root;
}

long peak_rss_kib() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void BM_Summarise(benchmark::State& state) {
  const int logs = static_cast<int>(state.range(0));
  const std::string root = make_logs(logs);
  static const long at_start = peak_rss_kib();  // before any log was read
  size_t records = 0;
  for (auto _ : state) {
    sbmark::Experiment e;
    e.add(root, "");
    e.finish();
    FILE* null = fopen("/dev/null", "w");
    sbmark::write_results_csv(null, e);
    sbmark::write_summary_csv(null, e);
    const std::string svg = sbmark::thresholds_svg(e);
    fputs(sbmark::report_html(e, svg).c_str(), null);
    fclose(null);
    records = e.records.size();
    if (!e.errors.empty() || records != static_cast<size_t>(logs) * kImages) abort();
  }
  const long peak = peak_rss_kib();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * records));
  state.counters["records"] = static_cast<double>(records);
  state.counters["peak_MiB"] = peak / 1024.0;
  state.counters["peak_B_per_record"] = (peak - at_start) * 1024.0 / static_cast<double>(records);
  const std::string rm = "rm -rf '" + root + "'";
  if (system(rm.c_str()) != 0) perror("rm");
}
BENCHMARK(BM_Summarise)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
