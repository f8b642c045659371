#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// The sample at fraction p (0.5 the median, 0.99 the 99th percentile) of a benchmark's timings; 0
// when there are none.
inline double percentile(std::vector<double> samples, double p)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, std::size_t(double(samples.size()) * p))];
}
