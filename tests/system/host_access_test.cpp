// No request without access gets further than 401, whatever its path, method or body, but for two that tell
// in a word whether the host lives and is ready.
#include "tests/host/client.h"
#include "tests/support/text.h"
#include "tests/support/waiting.h"
#include "tests/system/support/host_service.h"

#include <array>

namespace velt::test {
namespace {

const std::vector<std::string> oddMethods{"HEAD",  "PUT",      "PATCH", "DELETE", "OPTIONS",
                                          "TRACE", "PROPFIND", "BREW",  "get",    "GETGET"};

const std::vector<std::string> oddPaths{"/",
                                        "//",
                                        "//api",
                                        "/api/",
                                        "/api//status",
                                        "/../api",
                                        "/api/../healthz",
                                        "/./api/status",
                                        "/%61pi/status",
                                        "/%2e%2e/%2e%2e/etc/passwd",
                                        "/../../etc/passwd",
                                        "/api%2fstatus",
                                        "/api%00/status",
                                        "/%00",
                                        "/%",
                                        "/%zz",
                                        "/api/status;x=1",
                                        "/api/status?token=x",
                                        "/events?Authorization=Bearer",
                                        "/api/tokens/1/2/3",
                                        "/api/VELT.Core.FileServ.FTP/v3/set/..",
                                        "/api/VELT.Core.FileServ.FTP/v99999999999/get",
                                        "/\xc3\xbc",
                                        "/" + std::string(4000, 'a'),
                                        "/api?" + std::string(8000, '&')};

const std::vector<std::string> bodies{"",
                                      "{}",
                                      R"({"enable_ftp": true, "enable_ftps": true})",
                                      "no JSON",
                                      std::string("\0\x01\xff", 3),
                                      std::string(60000, '[')};

/// What may stand where a token should.
const std::vector<std::string> credentials{
    "",
    "Authorization: Bearer\r\n",
    "Authorization: Bearer \r\n",
    "Authorization: Bearer 0000000000000000000000000000000000000000000000000000000000000000\r\n",
    "Authorization: Bearer eyJhbGciOiJub25lIn0.eyJzdWIiOiJyb290IiwiZXhwIjoxfQ.\r\n",
    "Authorization: Basic cm9vdDpyb290\r\n",
    "Authorization: Bearer " + std::string(4000, 'f') + "\r\n",
    "Authorization: Bearer ' OR '1'='1\r\n",
    "X-Forwarded-For: 127.0.0.1\r\nX-Remote-User: root\r\n",
    "Cookie: token=root\r\n"};

class HostDoor : public HostService {
protected:
    void SetUp() override {
        HostService::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        before_ = exported();
        const Json::Value paths = curl("/openapi.json").json["paths"];
        for (const std::string& path : paths.getMemberNames()) {
            for (const std::string& method : paths[path].getMemberNames()) {
                if (paths[path][method].isMember("security")) {
                    continue; // see strangersLearnTwoWords
                }
                served_.emplace_back(method == "get" ? "GET" : method == "post" ? "POST" : "DELETE", path);
            }
        }
        ASSERT_GT(served_.size(), 30U);
    }

    void TearDown() override {
        if (whyNoWorld().empty()) {
            lookAtAnswers();
            EXPECT_EQ(exported(), before_) << "nothing was changed";
            EXPECT_EQ(jsonOf(done({"tokens", "list", "--json"}))["tokens"].size(), 1U);
        }
        HostService::TearDown();
    }

    /// Sends the request on a connection of its own. Answers to a wrong token wait, so they are looked at
    /// together.
    void expect401(const std::string& method, const std::string& path, const std::string& headers,
                   const std::string& body) {
        constexpr std::size_t together = 200;
        if (asked_.size() == together) {
            lookAtAnswers();
        }
        asked_.push_back(
            {Client::tcp(static_cast<unsigned short>(tcpPort)), method == "HEAD",
             method + " " + path.substr(0, 80) + "\n" + headers.substr(0, 80) + body.substr(0, 80)});
        asked_.back().client.send(requestText(method, path, headers, body));
        count_++;
    }

    void lookAtAnswers() {
        for (Asked& asked : asked_) {
            const Answer answer = asked.client.receive(!asked.isHead);
            if (answer.status != 401 || answer.header("www-authenticate") != "Bearer" ||
                contains(answer.body, "portnum")) {
                ADD_FAILURE() << answer.status << " for " << asked.what << "\n" << answer.body;
            }
        }
        asked_.clear();
    }

    std::vector<std::pair<std::string, std::string>> served_;
    std::string before_;
    int count_ = 0;

private:
    struct Asked {
        Client client;
        bool isHead;
        std::string what;
    };
    std::vector<Asked> asked_;
};

TEST_F(HostDoor, everythingThatIsServedNeedsAccess) {
    for (const auto& [method, path] : served_) {
        for (const std::string& body : bodies) {
            expect401(method, path, "", body);
        }
        expect401("POST", path, "Content-Type: text/html\r\n", "<a>");
        expect401("POST", path, "Transfer-Encoding: chunked\r\n", "");
    }
    EXPECT_GT(count_, 200);
}

TEST_F(HostDoor, strangersLearnTwoWords) {
    const auto ask = [this](const std::string& request) {
        return Client::tcp(static_cast<unsigned short>(tcpPort)).ask(request);
    };
    for (const std::string& body : bodies) {
        EXPECT_EQ(ask(requestText("GET", "/healthz", "", body)).body, R"({"status":"ok"})");
        const std::string ready = ask(requestText("GET", "/readyz", "", body)).body;
        EXPECT_TRUE(ready == R"({"status":"ok"})" || ready == R"({"status":"unknown"})") << ready;
    }
    done({"ftp", "set", "enable_ftp=on"});
    writeFile(worldRoot / "etc/velt/shares.json", "{");
    EXPECT_TRUE(waitUntil([] { return contains(veltctl({"doctor"}).output, "shares.json"); }, patience));
    EXPECT_EQ(ask(requestText("GET", "/readyz")).body, R"({"status":"failed"})");
    EXPECT_EQ(ask(requestText("GET", "/healthz")).body, R"({"status":"ok"})");
    makeShares();
    done({"ftp", "set", "enable_ftp=off"});
    for (const char* path : {"/healthz", "/readyz"}) {
        for (const std::string& method : oddMethods) {
            expect401(method, path, "", "");
        }
        for (const std::string& each : credentials) {
            if (each.starts_with("Authorization: ")) {
                expect401("GET", path, each, "");
            }
        }
    }
}

TEST_F(HostDoor, oddMethodsAndPathsDoToo) {
    for (const std::string& method : oddMethods) {
        for (const auto& [served, path] : served_) {
            expect401(method, path, "", "");
        }
    }
    for (const std::string& path : oddPaths) {
        for (const char* method : {"GET", "POST", "DELETE", "OPTIONS"}) {
            expect401(method, path, "", "");
            expect401(method, path, "", "{}");
        }
    }
}

TEST_F(HostDoor, nothingThatLooksLikeATokenOpens) {
    const std::string removed = makeToken("removed", "admin");
    std::string id;
    const Json::Value list = jsonOf(done({"tokens", "list", "--json"}));
    for (const Json::Value& token : list["tokens"]) {
        if (token["name"] == "removed") {
            id = token["id"].asString();
        }
    }
    done({"tokens", "delete", id});
    std::vector<std::string> all = credentials;
    all.push_back("Authorization: Bearer " + removed + "\r\n");
    all.push_back("Authorization: Bearer " + id + "\r\n");
    all.push_back("Authorization: Bearer " + adminToken + "x\r\n");
    all.push_back("Authorization: Bearer " + adminToken.substr(1) + "\r\n");
    all.push_back("Authorization: Basic " + adminToken + "\r\n");
    all.push_back("Authorization: " + adminToken + "\r\n");
    all.push_back("Authorization: Bearer " + adminToken + "\r\nAuthorization: Bearer " + adminToken + "\r\n");
    for (const std::string& headers : all) {
        expect401("GET", "/api/VELT.Core.FileServ.FTP/v3/get", headers, "");
        expect401("POST", "/api/VELT.Core.FileServ.FTP/v3/set", headers,
                  R"({"enable_ftp": true, "enable_ftps": true})");
    }
    lookAtAnswers();
    Client client = Client::tcp(static_cast<unsigned short>(tcpPort));
    const std::string good = "Authorization: bearer " + adminToken + "\r\n";
    EXPECT_EQ(client.ask(requestText("GET", "/api", good)).status, 200) << "the right one does";
}

TEST_F(HostDoor, whatIsNoHttpGetsNoFurtherEither) {
    const std::string pipelined = requestText("GET", "/nowhere") + requestText("GET", "/api/status");
    for (const std::string& text :
         {std::string("GET /api/status\r\n\r\n"), std::string("GET /api/status HTTP/1.1\r\n\r\n"),
          std::string("GET /api/status HTTP/9.9\r\nHost: localhost\r\n\r\n"),
          "GET /api/status" + std::string(1, '\0') + " HTTP/1.1\r\nHost: localhost\r\n\r\n",
          std::string("GET http://localhost/api/status HTTP/1.1\r\nHost: localhost\r\n\r\n"),
          std::string("CONNECT localhost:22 HTTP/1.1\r\nHost: localhost\r\n\r\n"),
          std::string("OPTIONS * HTTP/1.1\r\nHost: localhost\r\n\r\n"),
          std::string("POST /api HTTP/1.1\r\nHost: localhost\r\nContent-Length: 99999999\r\n\r\n"),
          std::string("POST /api HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: gzip\r\n\r\n"),
          std::string("POST /api HTTP/1.1\r\nHost: localhost\r\nContent-Length: -1\r\n\r\n"),
          std::string("GET /api HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n"),
          std::string("GET /api HTTP/1.1\r\nHost: localhost\r\nX: ") + std::string(20000, 'x') + "\r\n\r\n",
          std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 15), pipelined}) {
        Client client = Client::tcp(static_cast<unsigned short>(tcpPort));
        client.send(text);
        for (Answer answer = client.receive(); answer.status != 0; answer = client.receive()) {
            EXPECT_TRUE(answer.status == 400 || answer.status == 401 || answer.status == 431 ||
                        answer.status == 501 || answer.status == 505)
                << answer.status << " for " << text.substr(0, 60);
            EXPECT_FALSE(contains(answer.body, "uptime")) << text.substr(0, 60);
            if (answer.header("connection") == "close" || &text == &pipelined) {
                break;
            }
        }
    }
}

} // namespace
} // namespace velt::test
