/*
 * Turns a chat request into its JSON body, keeping the messages in their given order; nothing is
 * checked, so a request without messages gives an empty array.
 */
#include "review/layer4_reasoning/chat_transport.h"

namespace varrow::review {

util::Json ChatRequest::to_json() const {
    util::Json messages_json = util::Json::array();
    for (const ChatMessage& m : messages) {
        util::Json one = util::Json::object();
        one["role"] = util::jstr(m.role);
        one["content"] = util::jstr(m.content);
        messages_json.push_back(std::move(one));
    }
    util::Json j = util::Json::object();
    j["model"] = util::jstr(model);
    j["messages"] = std::move(messages_json);
    j["temperature"] = temperature;
    return j;
}

}  // namespace varrow::review
