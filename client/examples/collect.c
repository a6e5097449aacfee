/*
 * collect: sends Ricerche documents to the gateway through the client
 * library and collects every result.
 *
 *   corvano_collect HOST PORT [--check] [--vpn PORT USER PASSWORD] [--replace FROM TO] FILE...
 *
 * Each file is sent as it is (with FROM replaced by TO, once per
 * occurrence); then its results are collected, each shown as
 *
 *   == FILE id=ID esito=STATE code=CODE
 *   the result document, or the failure's message
 *
 * With --check it first checks how the library answers a few cases that
 * need no search (a refused connection, an unknown identifier, a deadline
 * already passed), one line each: a quick test of an installation. With
 * --vpn it also checks Lunvek on that port of HOST: TEST, a CONNECT with
 * USER and PASSWORD that brings the VPN up, one with a wrong password that
 * does not, and a STOP for each.
 *
 * Exit code 0 when every check held, every file was sent and all its results
 * collected.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "corvano_client.h"

static char* read_file(const char* path, size_t* size) {
    FILE* f = fopen(path, "rb");
    char* data = NULL;
    long n;
    if (f == NULL) return NULL;
    if (fseek(f, 0, SEEK_END) == 0 && (n = ftell(f)) >= 0 && fseek(f, 0, SEEK_SET) == 0) {
        data = malloc((size_t)n + 1);
        if (data != NULL && fread(data, 1, (size_t)n, f) == (size_t)n) {
            data[n] = '\0';
            *size = (size_t)n;
        } else {
            free(data);
            data = NULL;
        }
    }
    fclose(f);
    return data;
}

static char* replace_all(const char* text, const char* from, const char* to) {
    size_t count = 0, lf = strlen(from), lt = strlen(to);
    const char* p;
    char* out;
    char* w;
    for (p = strstr(text, from); lf > 0 && p != NULL; p = strstr(p + lf, from)) ++count;
    out = malloc(strlen(text) + count * lt + 1);
    if (out == NULL) return NULL;
    w = out;
    while (lf > 0 && (p = strstr(text, from)) != NULL) {
        memcpy(w, text, (size_t)(p - text));
        w += p - text;
        memcpy(w, to, lt);
        w += lt;
        text = p + lf;
    }
    strcpy(w, text);
    return out;
}

static int expect(const char* what, int got, int wanted) {
    printf("check %s: %s\n", what, got == wanted ? "ok" : "FAILED");
    if (got != wanted) fprintf(stderr, "check %s: got %d (%s), wanted %d\n", what, got, corvano_errstr(got), wanted);
    return got == wanted ? 0 : 1;
}

/* The library's answers to cases that need no search. */
static int run_checks(corvano_client* client) {
    const char* unknown = "{00000000-0000-0000-0000-000000000000}";
    corvano_client* refused = NULL;
    corvano_result* result = NULL;
    int failed = 0, outcome = 0;
    failed += expect("test", corvano_test(client), CORVANO_OK);
    failed += expect("CHECK of an unknown id", corvano_check(client, unknown, &outcome), CORVANO_OK);
    failed += expect("its outcome", outcome, CORVANO_UNKNOWN);
    failed += expect("DELETE of an unknown id", corvano_delete(client, unknown), CORVANO_OK);
    failed += expect("wait past its deadline", corvano_wait_next(client, unknown, 10, 0, &outcome, &result),
                     CORVANO_EDEADLINE);
    failed += expect("SEND of a broken document", corvano_send_document(client, "<Ricerche>", NULL), CORVANO_ENOREPLY);
    failed += expect("refused connection", corvano_open("127.0.0.1", 1, 2000, 2000, &refused), CORVANO_EREFUSED);
    corvano_close(refused);
    failed += expect("bad argument", corvano_check(client, "", &outcome), CORVANO_EMISUSE);
    return failed;
}

/* Lunvek's commands: a VPN brought up and down, a refused login. */
static int run_vpn_checks(const char* host, int port, const char* user, const char* password) {
    corvano_client* vpn = NULL;
    const char* text = NULL;
    int failed = 0, status = 0;
    failed += expect("vpn open", corvano_open(host, port, 5000, 20000, &vpn), CORVANO_OK);
    failed += expect("vpn test", corvano_vpn_test(vpn), CORVANO_OK);
    failed += expect("vpn connect", corvano_vpn_connect(vpn, user, password, 0, &status, &text), CORVANO_OK);
    failed += expect("vpn up", status, CORVANO_VPN_UP);
    failed += expect("vpn stop", corvano_vpn_stop(vpn), CORVANO_OK);
    failed += expect("vpn connect, wrong password", corvano_vpn_connect(vpn, user, "wrong", 0, &status, &text),
                     CORVANO_OK);
    failed += expect("vpn not up", status, CORVANO_VPN_FAILED);
    printf("vpn refused: %s\n", text);
    failed += expect("vpn stop after it", corvano_vpn_stop(vpn), CORVANO_OK);
    corvano_close(vpn);
    return failed;
}

int main(int argc, char** argv) {
    corvano_client* client = NULL;
    const char* from = NULL;
    const char* to = NULL;
    const char* vpn_port = NULL;
    const char* vpn_user = NULL;
    const char* vpn_password = NULL;
    int first = 3, failed = 0, check = 0, rc, i;
    if (argc > first && strcmp(argv[first], "--check") == 0) {
        check = 1;
        ++first;
    }
    if (argc > first + 3 && strcmp(argv[first], "--vpn") == 0) {
        vpn_port = argv[first + 1];
        vpn_user = argv[first + 2];
        vpn_password = argv[first + 3];
        first += 4;
    }
    if (argc > first + 2 && strcmp(argv[first], "--replace") == 0) {
        from = argv[first + 1];
        to = argv[first + 2];
        first += 3;
    }
    if (argc < 3 || (argc <= first && !check)) {
        fprintf(stderr, "usage: %s HOST PORT [--check] [--vpn PORT USER PASSWORD] [--replace FROM TO] FILE...\n",
                argv[0]);
        return 2;
    }
    printf("library %s\n", corvano_version());
    rc = corvano_open(argv[1], atoi(argv[2]), 5000, 20000, &client);
    if (rc != CORVANO_OK) {
        fprintf(stderr, "connect: %s (%s)\n", corvano_errmsg(client), corvano_errstr(rc));
        corvano_close(client);
        return 1;
    }
    if (check && run_checks(client) != 0) failed = 1;
    if (vpn_port != NULL && run_vpn_checks(argv[1], atoi(vpn_port), vpn_user, vpn_password) != 0) failed = 1;
    for (i = first; i < argc; ++i) {
        size_t size = 0;
        char* text = read_file(argv[i], &size);
        char* sent = text != NULL && from != NULL ? replace_all(text, from, to) : NULL;
        const char* id = NULL;
        char id_copy[64];
        int outcome = 0;
        corvano_result* result = NULL;
        if (text == NULL) {
            fprintf(stderr, "%s: cannot read\n", argv[i]);
            failed = 1;
            continue;
        }
        if (sent != NULL) {
            rc = corvano_send_bytes(client, sent, strlen(sent), &id);
        } else {
            rc = corvano_send_bytes(client, text, size, &id);
        }
        free(sent);
        free(text);
        if (rc == CORVANO_ESTORED) {
            /* Stored, its identifier in id; only the check behind it failed: collect it all the same. */
            fprintf(stderr, "%s: send: %s\n", argv[i], corvano_errmsg(client));
        } else if (rc != CORVANO_OK) {
            fprintf(stderr, "%s: send: %s (%s)\n", argv[i], corvano_errmsg(client), corvano_errstr(rc));
            failed = 1;
            continue;
        }
        snprintf(id_copy, sizeof(id_copy), "%s", id);
        for (;;) {
            rc = corvano_wait_next(client, id_copy, 50, 60000, &outcome, &result);
            if (rc != CORVANO_OK) {
                fprintf(stderr, "%s: wait: %s (%s)\n", argv[i], corvano_errmsg(client), corvano_errstr(rc));
                failed = 1;
                break;
            }
            if (outcome != CORVANO_READY) {
                if (outcome != CORVANO_COLLECTED) {
                    fprintf(stderr, "%s: %s\n", argv[i], corvano_outcome_name(outcome));
                    failed = 1;
                }
                break;
            }
            printf("== %s id=%s esito=%d code=%d\n", argv[i], corvano_result_id(result),
                   corvano_result_esito_state(result), corvano_result_error_code(result));
            printf("%s\n", corvano_result_esito_state(result) == 1 ? corvano_result_document(result)
                                                                   : corvano_result_error_message(result));
            corvano_result_free(result);
            result = NULL;
        }
    }
    corvano_close(client);
    return failed;
}
