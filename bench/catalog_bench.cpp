// Time to file articles in the catalogue, per article, for growing counts:
// the cost per article must stay flat, also when every article is one target.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "subject/catalog.h"

namespace {

struct Article {
    std::string input;
    std::string target;
    uint16_t part;
};

// Articles spread over `targets` names, parts 1 to n of each, in shuffled order.
std::vector<Article> make_articles(uint32_t count, uint32_t targets) {
    std::vector<Article> articles;
    articles.reserve(count);
    char name[32];
    char input[32];
    for (uint32_t i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "FILE%04u.ZIP", i % targets);
        std::snprintf(input, sizeof input, "A%u.TXT", i);
        articles.push_back({input, name, static_cast<uint16_t>(i / targets + 1)});
    }
    std::shuffle(articles.begin(), articles.end(), std::mt19937(count + targets));
    return articles;
}

double best_ns_per_article(uint32_t count, uint32_t targets) {
    const std::vector<Article> articles = make_articles(count, targets);
    double best = 1e300;
    for (int round = 0; round < 5; ++round) {
        std::vector<Article> work = articles;
        catalog_clear();
        auto start = std::chrono::steady_clock::now();
        for (Article& a : work) catalog_add(a.input.c_str(), a.target, 1, a.part);
        catalog_finish();
        std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count() / count);
    }
    return best;
}

}  // namespace

int main() {
    struct {
        uint32_t articles;
        uint32_t targets;
    } runs[] = {{1000, 5000}, {10000, 5000}, {65535, 5000}, {65535, 1}, {20000, 20000}, {65535, 65535}};
    std::printf("%10s %8s %14s %12s\n", "articles", "targets", "ns/article", "total ms");
    for (auto r : runs) {
        double ns = best_ns_per_article(r.articles, r.targets);
        std::printf("%10u %8u %14.1f %12.3f\n", r.articles, std::min(r.articles, r.targets), ns, ns * r.articles / 1e6);
    }
    return 0;
}
