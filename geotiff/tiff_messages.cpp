#include "geotiff/tiff_messages.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>

namespace {

std::mutex registryLock;
std::map<const TIFF*, TiffMessages*>& registry()
{
    static std::map<const TIFF*, TiffMessages*> handles;
    return handles;
}

int onError(TIFF*, void* user, const char* module, const char* format, va_list args)
{
    static_cast<TiffMessages*>(user)->add(true, module, format, args);
    return 1; // handled: libtiff's own handler stays silent
}

int onWarning(TIFF*, void* user, const char* module, const char* format, va_list args)
{
    static_cast<TiffMessages*>(user)->add(false, module, format, args);
    return 1;
}

} // namespace

TiffMessages::~TiffMessages()
{
    if (attached_) {
        const std::lock_guard<std::mutex> lock(registryLock);
        registry().erase(attached_);
    }
    if (options_)
        TIFFOpenOptionsFree(options_);
}

TIFFOpenOptions* TiffMessages::options()
{
    if (!options_) {
        options_ = TIFFOpenOptionsAlloc();
        if (options_) {
            TIFFOpenOptionsSetErrorHandlerExtR(options_, onError, this);
            TIFFOpenOptionsSetWarningHandlerExtR(options_, onWarning, this);
        }
    }
    return options_;
}

void TiffMessages::attach(TIFF* tif)
{
    if (!tif)
        return;
    const std::lock_guard<std::mutex> lock(registryLock);
    if (attached_)
        registry().erase(attached_);
    attached_ = tif;
    registry()[tif] = this;
}

TiffMessages* TiffMessages::of(TIFF* tif)
{
    const std::lock_guard<std::mutex> lock(registryLock);
    const auto it = registry().find(tif);
    return it == registry().end() ? nullptr : it->second;
}

void TiffMessages::add(bool error, const char* module, const char* format, va_list args)
{
    char text[1024];
    std::vsnprintf(text, sizeof text, format ? format : "", args);
    std::string line = error ? "ERROR: libtiff: " : "WARNING: libtiff: ";
    if (module && *module)
        line += std::string(module) + ": ";
    line += text;
    if (line.empty() || line.back() != '.')
        line += '.';
    const std::lock_guard<std::mutex> lock(mutex_);
    if (seen_.insert(line).second)
        pending_.push_back(std::move(line));
}

std::vector<std::string> TiffMessages::take(bool sorted)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> lines;
    lines.swap(pending_);
    if (sorted)
        std::sort(lines.begin(), lines.end());
    return lines;
}
