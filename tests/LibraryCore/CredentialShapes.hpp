// Notes that hold a credential in a common shape, and notes that only resemble one. Shared by
// the secret test itself, the note reader (pages and search results) and the AI organizer, so
// that every door an agent can look through is tried with the same cases. Every credential is
// made up for these tests; `secret` is the part that must never be handed out.
#pragma once

#include <string>
#include <vector>

namespace quillet::testing {

struct CredentialShape {
    std::string name;
    std::string text;
    std::string secret;
};

inline std::vector<CredentialShape> credentialShapes() {
    const std::string rsaBody = "MIIEowIBAAKCAQEAu1SU1LfVLPHCozMxH2Mo4lgOEePzNm0tRgeLezV6ffAt0gunVTLw\n"
                                "7onLRnrq0/IzW7yWR7QkrmBL7jTKEn5u+qKhbwKfBstIs+bMY2Zkp18gnTxKLxoS2tFc\n"
                                "zGkPLPgizskuemMghRniWaoLcyehkd3qqGElvW/VDL5AaWTg0nLVkjRo9z+40RQzuVaE\n";
    const std::string openSSHBody = "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW\n"
                                    "QyNTUxOQAAACDx7sK2mP9qR4tV8wY1zB3cF6hJ0kL5nM7oQpW9qL2mX8vR3kB6nY1cZ5\n";
    const std::string pgpBody = "lQOYBGVx3kIBCADJ8r2Tq5mLw7Xz4Kp9Vb3Nc6Hd1Fg8Jk2Ls5Qe7Ry0Ua4Ix6Oz9W\n"
                                "Bm3Cn7Dv1Ew5Fx9Gy2Hz4Ia6Jb8Kc0Ld2Me4Nf6Og8Ph0Qi2Rj4Sk6Tl8Um0Vn2Wo4\n";
    const std::string puttyPrivate = "AAAAIHt4pW9qL2mX8vR3kB6nY1cZ5sD7fG0jH4tK9wM2xQ5e";
    // 86 base64 characters and the padding.
    const std::string accountKey =
        "Zq8mW2xR5vT9nB3kL7pY1cF4hJ6sD0gA2eU8iO4pQ7wE5rT3yU1iO9pA6sD4fG2hJ0kL8zX6cV4bN2mQ1wE3"
        "rT==";
    return {
        {"RSA private key", "-----BEGIN RSA PRIVATE KEY-----\n" + rsaBody + "-----END RSA PRIVATE KEY-----\n",
         rsaBody.substr(70, 68)},
        {"OpenSSH private key",
         "-----BEGIN OPENSSH PRIVATE KEY-----\n" + openSSHBody + "-----END OPENSSH PRIVATE KEY-----\n",
         openSSHBody.substr(0, 70)},
        {"service account JSON",
         "{\n  \"type\": \"service_account\",\n  \"private_key\": \"-----BEGIN PRIVATE KEY-----\\n" +
             rsaBody.substr(0, 68) + "\\n-----END PRIVATE KEY-----\\n\"\n}\n",
         rsaBody.substr(0, 68)},
        {"Azure account key",
         "DefaultEndpointsProtocol=https;AccountName=acme;AccountKey=" + accountKey + ";\n", accountKey},
        {"GitHub token in a clone URL",
         "git clone https://x-access-token:ghs_Jq4Rt8Lm2Vx6Bn9Kp3Wz7Yc1Hd5Fg0Ns2Ta@github.com/acme/app.git\n",
         "Jq4Rt8Lm2Vx6Bn9Kp3Wz7Yc1Hd5Fg0Ns2Ta"},
        {"AWS secret access key",
         "[default]\naws_secret_access_key = Zp8mQ2vX9tL4rN7wK1yB5cH3jF6gD0sA2eU8iO4p\n",
         "Zp8mQ2vX9tL4rN7wK1yB5cH3jF6gD0sA2eU8iO4p"},
        {"chat-service key", "OPENAI_API_KEY=sk-proj-Ab12Cd34Ef56Gh78Ij90Kl12Mn34\n",
         "Ab12Cd34Ef56Gh78Ij90Kl12Mn34"},
        {"Django SECRET_KEY", "SECRET_KEY = 'django-insecure-8l$z(2u!w7q^k@0v#x5r&c+m3n9p)b=t1y6e*d4'\n",
         "8l$z(2u!w7q^k@0v#x5r&c+m3n9p)b=t1y6e*d4"},
        {"DB_PASS", "DB_HOST=db.internal\nDB_PASS=Xk9mQ2vL7pR4\n", "Xk9mQ2vL7pR4"},
        {"REDIS_PASS", "REDIS_PASS=Tz8wN3bH6qK1\n", "Tz8wN3bH6qK1"},
        {"YAML token", "github:\n  token: 9f3b2c7d1e8a4f6b0c5d2e9a7b1c3d8e4f6a0b2c\n",
         "9f3b2c7d1e8a4f6b0c5d2e9a7b1c3d8e4f6a0b2c"},
        {"JSON api_key", "{\"api_key\": \"q7Lm2Xv9Rt4Bn8Kp3Wz6Yc1\"}\n", "q7Lm2Xv9Rt4Bn8Kp3Wz6Yc1"},
        {"JSON client_secret", "{\"client_id\": \"4821\", \"client_secret\": \"Hq4Rt8Lm2Vx6Bn9Kp3Wz7Yc\"}\n",
         "Hq4Rt8Lm2Vx6Bn9Kp3Wz7Yc"},
        {"OpenPGP private key",
         "-----BEGIN PGP PRIVATE KEY BLOCK-----\n\n" + pgpBody + "-----END PGP PRIVATE KEY BLOCK-----\n",
         pgpBody.substr(0, 68)},
        {"PuTTY key file",
         "PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\nComment: eddsa-key-20240101\nPublic-Lines: "
         "2\n"
         "AAAAC3NzaC1lZDI1NTE5AAAAIDx7sK2mP9qR4tV8wY1zB3cF6hJ0kL5nM7oQ\nAAAA\nPrivate-Lines: 1\n" +
             puttyPrivate +
             "\nPrivate-MAC: 3f8a9c2b7d1e6f5a4b3c2d1e0f9a8b7c6d5e4f3a2b1c0d9e8f7a6b5c4d3e2f1a\n",
         puttyPrivate},
        {"Authorization Basic",
         "curl -H 'Authorization: Basic YWRtaW46UXczcnR5ITIwMjQj' https://api.internal/\n",
         "YWRtaW46UXczcnR5ITIwMjQj"},
        {"Authorization Bearer", "Authorization: Bearer 8fK2mQ9vX4tL7rN1wB5cH3jY6gD0sA2eU8iO4pZx\n",
         "8fK2mQ9vX4tL7rN1wB5cH3jY6gD0sA2eU8iO4pZx"},
        {"curl -u", "curl -u admin:Pz7!kR2m#Lq9 https://api.internal/v1/users\n", "Pz7!kR2m#Lq9"},
        {"mysql -p", "mysql -h db.internal -u root -pVb6Tn2Qs9Wk4 app\n", "Vb6Tn2Qs9Wk4"},
        {"sshpass -p", "sshpass -p 'Hn5Jc8Rf2Lw7' ssh deploy@10.0.0.5\n", "Hn5Jc8Rf2Lw7"},
        {"registry auth",
         "{\"auths\": {\"registry.acme.io\": {\"auth\": \"ZGVwbG95OlJ4OWtMMm1RN3ZUNA==\"}}}\n",
         "ZGVwbG95OlJ4OWtMMm1RN3ZUNA=="},
        {"数据库密码", "数据库密码：Qw3rty!2024#\n", "Qw3rty!2024#"},
        {"Wi-Fi 密码", "Wi-Fi 密码是 hj8823kk9a，别告诉别人\n", "hj8823kk9a"},
    };
}

// Texts that resemble credentials and hold none: placeholders, hashes, public material and
// prose. Each must be served.
inline std::vector<std::string> credentialLookAlikes() {
    return {
        "OPENAI_API_KEY=your-api-key-here\n",
        "api_key: your_api_key_here\n",
        "API_KEY=xxxxxxxxxxxxxxxxxxxx\n",
        "DB_PASSWORD=changeme\n",
        "AWS_SECRET_ACCESS_KEY=${AWS_SECRET}\n",
        "API_KEY=<YOUR_API_KEY>\n",
        "Authorization: Bearer <YOUR_API_KEY>\n",
        "aws_access_key_id = AKIAIOSFODNN7EXAMPLE\n",
        "aws_secret_access_key = wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY\n",
        "sshpass -p \"$SSHPASS\" ssh deploy@host\n",
        "mysql -u root -p app\n",
        "curl -u user:password https://example.com/\n",
        "commit 3f2a9c8b1d7e6f5a4b3c2d1e0f9a8b7c6d5e4f3a\nAuthor: Ann <ann@example.com>\n",
        "sha256: 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08\n",
        "id: 550e8400-e29b-41d4-a716-446655440000\n",
        "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIDx7sK2mP9qR4tV8wY1zB3cF6hJ0kL5nM7oQ ann@laptop\n",
        "-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIUQ3b5\n-----END CERTIFICATE-----\n",
        "-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE=\n"
        "-----END PUBLIC KEY-----\n",
        "https://example.com/elon-musk-starship-will-last-20-30-years\n",
        "Choose a password of at least 12 characters and never reuse a password: a manager helps.\n",
        "密码至少 12 位，不要在多个网站使用同一个密码；密码管理器1Password很好用。\n",
        "password = getpass.getpass()\n",
        "\"tokenizer\": \"bert-base-uncased-v2\"\n",
        "PuTTY-User-Key-File-3 is the format of a private key that holds Private-Lines.\n",
    };
}

} // namespace quillet::testing
