/*
 * Unix-socket transport: listen and connect both find the socket place from the user id, the
 * runtime folder and the base name. listen creates and checks the folder, while connect only names
 * it. The first failing step's error is returned as it is.
 */
#include "ipc/transport.h"

#include "ipc/posix/socket_place.h"
#include "ipc/posix/unix_socket.h"
#include "ipc/posix/user_id.h"

namespace nurvo::ipc::transport {

namespace {

Result<posix::SocketPlace> place_of(std::string_view base_name, posix::FolderUse use) {
    auto user = posix::user_id_text();
    if (!user) {
        return fail(std::move(user.error()));
    }
    auto folder = posix::runtime_folder(use);
    if (!folder) {
        return fail(std::move(folder.error()));
    }
    return posix::socket_place(*folder, base_name, *user);
}

}  // namespace

Result<Endpoint> listen(std::string_view base_name) {
    auto place = place_of(base_name, posix::FolderUse::create);
    if (!place) {
        return fail(std::move(place.error()));
    }
    return posix::listen_at(*place);
}

Result<std::unique_ptr<Stream>> connect(std::string_view base_name,
                                        std::chrono::steady_clock::time_point busy_deadline) {
    auto place = place_of(base_name, posix::FolderUse::find);
    if (!place) {
        return fail(std::move(place.error()));
    }
    auto stream = posix::connect_at(place->socket, busy_deadline);
    if (!stream) {
        return fail(std::move(stream.error()));
    }
    // Converted to the generic Stream pointer that the client's exchange works through.
    return std::unique_ptr<Stream>(std::move(*stream));
}

}  // namespace nurvo::ipc::transport
