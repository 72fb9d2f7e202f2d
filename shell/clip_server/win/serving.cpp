#include "shell/clip_server/serving.h"

namespace nurvo::media_serving {
namespace {

// WebView2 plays media from the host names it intercepts: everything stays on the scheme.
class WindowsServing final : public MediaServing {
  public:
    explicit WindowsServing(MediaAddresses addresses) : addresses_(std::move(addresses)) {}
    const MediaAddresses& addresses() const noexcept override { return addresses_; }
    void stop() override {}

  private:
    MediaAddresses addresses_;
};

}  // namespace

std::shared_ptr<MediaServing> start_media_serving(LibraryLookup /*lookup*/,
                                                  std::string /*pages_origin*/,
                                                  const std::string& media_origin) {
    return std::make_shared<WindowsServing>(
        MediaAddresses{media_origin + "/clip/", media_origin + "/thumb/", std::nullopt});
}

}  // namespace nurvo::media_serving
