#include "routing_policy.h"

namespace tavrin {

// Services commonly unreachable from the mainland, grouped by service. The
// entries are in normalised form, so they pass the editor's parsing
// unchanged when "restore defaults" puts them back.
const QStringList &defaultRoutingDomains()
{
    static const QStringList domains{
        // Google, with Gmail and YouTube
        QStringLiteral("google.com"),
        QStringLiteral("googleapis.com"),
        QStringLiteral("gstatic.com"),
        QStringLiteral("googleusercontent.com"),
        QStringLiteral("googlevideo.com"),
        QStringLiteral("ggpht.com"),
        QStringLiteral("gmail.com"),
        QStringLiteral("youtube.com"),
        QStringLiteral("youtu.be"),
        QStringLiteral("ytimg.com"),
        // OpenAI and ChatGPT
        QStringLiteral("openai.com"),
        QStringLiteral("chatgpt.com"),
        QStringLiteral("oaistatic.com"),
        QStringLiteral("oaiusercontent.com"),
        // Anthropic and Claude
        QStringLiteral("anthropic.com"),
        QStringLiteral("claude.ai"),
        QStringLiteral("claude.com"),
        // X / Twitter
        QStringLiteral("x.com"),
        QStringLiteral("twitter.com"),
        QStringLiteral("twimg.com"),
        QStringLiteral("t.co"),
        // Telegram
        QStringLiteral("telegram.org"),
        QStringLiteral("t.me"),
        QStringLiteral("telegram.me"),
        // Discord
        QStringLiteral("discord.com"),
        QStringLiteral("discord.gg"),
        QStringLiteral("discordapp.com"),
        QStringLiteral("discordapp.net"),
        QStringLiteral("discord.media"),
        // Facebook, Messenger, Instagram, Threads, WhatsApp
        QStringLiteral("facebook.com"),
        QStringLiteral("fbcdn.net"),
        QStringLiteral("fb.com"),
        QStringLiteral("messenger.com"),
        QStringLiteral("instagram.com"),
        QStringLiteral("cdninstagram.com"),
        QStringLiteral("threads.net"),
        QStringLiteral("threads.com"),
        QStringLiteral("whatsapp.com"),
        QStringLiteral("whatsapp.net"),
        QStringLiteral("wa.me"),
        // Wikipedia and Wikimedia
        QStringLiteral("wikipedia.org"),
        QStringLiteral("wikimedia.org"),
        // GitHub
        QStringLiteral("github.com"),
        QStringLiteral("githubusercontent.com"),
        QStringLiteral("github.io"),
        QStringLiteral("githubassets.com"),
        // Reddit
        QStringLiteral("reddit.com"),
        QStringLiteral("redd.it"),
        QStringLiteral("redditmedia.com"),
        QStringLiteral("redditstatic.com"),
        // Steam, kept last
        QStringLiteral("steampowered.com"),
        QStringLiteral("steamcommunity.com"),
        QStringLiteral("steamstatic.com"),
        QStringLiteral("steamcontent.com"),
        QStringLiteral("steamserver.net"),
        QStringLiteral("steamusercontent.com"),
        QStringLiteral("steamgames.com"),
        QStringLiteral("steam-chat.com"),
    };
    return domains;
}

// Telegram's and Steam's own address blocks: their clients also connect by
// address, without any name lookup a domain rule could catch.
const QStringList &defaultRoutingIps()
{
    static const QStringList ips{
        // Telegram
        QStringLiteral("91.108.56.0/22"),
        QStringLiteral("91.108.4.0/22"),
        QStringLiteral("91.108.8.0/22"),
        QStringLiteral("91.108.16.0/22"),
        QStringLiteral("91.108.12.0/22"),
        QStringLiteral("149.154.160.0/20"),
        QStringLiteral("91.105.192.0/23"),
        QStringLiteral("91.108.20.0/22"),
        QStringLiteral("185.76.151.0/24"),
        QStringLiteral("2001:b28:f23d::/48"),
        QStringLiteral("2001:b28:f23f::/48"),
        QStringLiteral("2001:67c:4e8::/48"),
        QStringLiteral("2001:b28:f23c::/48"),
        QStringLiteral("2a0a:f280::/32"),
        // Steam
        QStringLiteral("45.121.184.0/22"),
        QStringLiteral("103.10.124.0/23"),
        QStringLiteral("103.28.54.0/23"),
        QStringLiteral("146.66.152.0/21"),
        QStringLiteral("155.133.224.0/19"),
        QStringLiteral("162.254.192.0/21"),
        QStringLiteral("185.25.180.0/22"),
        QStringLiteral("192.69.96.0/22"),
        QStringLiteral("205.196.6.0/24"),
        QStringLiteral("208.64.200.0/22"),
        QStringLiteral("208.78.164.0/22"),
        QStringLiteral("2404:3fc0::/32"),
        QStringLiteral("2602:801:f000::/40"),
        QStringLiteral("2620:f9::/44"),
        QStringLiteral("2a01:bc80::/32"),
    };
    return ips;
}

} // namespace tavrin
