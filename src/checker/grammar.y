/* The checker's grammar. The rules stand in their numbered order, which
   settles reduce/reduce conflicts (the lower number wins); shift/reduce
   conflicts go by the precedences below, otherwise to the shift. The parser
   computes no values: a token's value is where its text began, used only to
   place "You cannot assign to constants" at the constant. Every error
   production with a message ends the parse as soon as it is reduced. */

%require "3.8"
%define api.pure full
%define api.prefix {kchk}
%define api.token.prefix {TOK_}
%define api.value.type {long}
/* Default reductions in every state that does not shift error, and
   reductions without a lookahead where the state has nothing else to do. */
%define lr.default-reduction most
%define parse.error simple

%param {kora::checker::Scanner& scanner}
%parse-param {kora::checker::ParseOutcome& outcome}

%code requires {
#include "checker/parser.h"
}

%code {
// Room for 200 states at first, doubled when full, up to 10 000.
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000

namespace {
int kchklex(KCHKSTYPE* value, kora::checker::Scanner& scanner);
// A syntax error writes nothing: the error productions carry the messages.
void kchkerror(kora::checker::Scanner&, kora::checker::ParseOutcome&, const char*) {}
} // namespace

#define STOP(text)                                                                                 \
    do {                                                                                           \
        outcome.message = text;                                                                    \
        YYABORT;                                                                                   \
    } while (0)
}

%token BEGINtoken 3
%token COMMA 4
%token DO 5
%token ELSE 6
%token END 7
%token FOR 8
%token FROM 9
%token IF 10
%token THEN 11
%token TO 12
%token WHILE 13
%token EQ 14
%token NE 15
%token LE 16
%token GE 17
%token LT 18
%token GT 19
%token PLUS 20
%token MINUS 21
%token OR 22
%token IMPLIES 23
%token TIMES 24
%token REALDIV 25
%token DIV 26
%token MOD 27
%token AND 28
%token NOT 29
%token LPAREN 30
%token RPAREN 31
%token LBRACKET 32
%token RBRACKET 33
%token LBRACE 34
%token RBRACE 35
%token SEMICOLON 36
%token ASSIGN 37
%token TRUEtoken 38
%token FALSEtoken 39
%token CONSTANT 40
%token ID 41
%token INTEGER 42

%left OR IMPLIES
%left AND
%left NOT
%left PLUS MINUS
%left TIMES REALDIV DIV MOD
%right UMINUS

%start pca

/* The grammar has 4 shift/reduce conflicts (the dangling ELSE and shifts
   of error: the shift wins) and 28 reduce/reduce conflicts (completed error
   productions after error: the lower-numbered rule wins). */

%%

/* 1 */ pca: assertion statement assertion ;
/* 2 */ pca: assertion statement error { STOP("Enclose main program in BEGIN-END pair"); } ;
/* 3 */ stmtseq: statement ;
/* 4 */ stmtseq: stmtseq SEMICOLON assignment ;
/* 5 */ stmtseq: stmtseq SEMICOLON WHILE boolexpr DO bound assertion statement ;
/* 6 */ stmtseq: stmtseq SEMICOLON assertion statement ;
/* 7 */ stmtseq: stmtseq SEMICOLON error { STOP("Semicolon does not belong here"); } ;
/* 8 */ stmtseq: stmtseq LBRACE error { STOP("Wrong spot for assertion"); } ;
/* 9 */ assignment: ID ASSIGN expression ;
/* 10 */ assignment: ID LBRACKET expression RBRACKET ASSIGN expression ;
/* 11: reduced right after CONSTANT ASSIGN; $-1 is the constant's start. */
/* 11 */ constmark: %empty {
            outcome.constantPosition = $-1;
            STOP("You cannot assign to constants");
        } ;
/* 12 */ assignment: CONSTANT ASSIGN constmark error ;
/* 13 */ assignment: ID ASSIGN error { STOP("Error in expression"); } ;
/* 14 */ assignment: ID error { STOP("':=' expected"); } ;
/* 15 */ statement: assignment ;
/* 16 */ statement: BEGINtoken stmtseq END ;
/* 17 */ statement: ID optargs error { STOP("Procedure calls not allowed"); } ;
/* 18 */ statement: CONSTANT optargs ;
/* 19 */ statement: IF boolexpr THEN statement ;
/* 20 */ statement: IF boolexpr THEN statement ELSE statement ;
/* 21 */ statement: WHILE boolexpr DO bound assertion statement ;
/* 22 */ statement: FOR assignment TO expression DO assertion statement ;
/* 23 */ statement: BEGINtoken stmtseq error { STOP("END expected"); } ;
/* 24 */ statement: IF boolexpr THEN statement error { STOP("ELSE expected"); } ;
/* 25 */ statement: IF boolexpr error { STOP("THEN expected"); } ;
/* 26 */ statement: WHILE boolexpr DO error { STOP("Loop invariant expected"); } ;
/* 27 */ statement: WHILE boolexpr error { STOP("DO expected"); } ;
/* 28 */ statement: FOR assignment TO expression DO assertion error { STOP("Error in body of FOR-loop"); } ;
/* 29 */ statement: FOR assignment TO expression DO error { STOP("Faulty loop-invariant"); } ;
/* 30 */ statement: FOR assignment TO expression error { STOP("DO expected"); } ;
/* 31 */ statement: FOR assignment TO error { STOP("Faulty expression"); } ;
/* 32 */ statement: FOR assignment error { STOP("TO expected"); } ;
/* 33 */ statement: FOR error { STOP("Error in assignment"); } ;
/* 34 */ statement: error { STOP("Faulty statement"); } ;
/* 35 */ expression: ID optargs ;
/* 36 */ expression: ID LBRACKET exprlist RBRACKET ;
/* 37 */ expression: CONSTANT ;
/* 38 */ expression: INTEGER ;
/* 39 */ expression: expression PLUS expression ;
/* 40 */ expression: expression MINUS expression ;
/* 41 */ expression: expression TIMES expression ;
/* 42 */ expression: expression REALDIV expression ;
/* 43 */ expression: expression DIV expression ;
/* 44 */ expression: expression MOD expression ;
/* 45 */ expression: MINUS expression %prec UMINUS ;
/* 46 */ expression: LPAREN expression RPAREN ;
/* 47 */ expression: LPAREN expression error { STOP("')' expected"); } ;
/* 48 */ expression: ID LBRACKET exprlist error { STOP("']' expected"); } ;
/* 49 */ expression: error { STOP("Faulty expression"); } ;
/* 50 */ bound: LBRACKET expression RBRACKET ;
/* 51 */ bound: %empty ;
/* 52 */ boolexpr: TRUEtoken ;
/* 53 */ boolexpr: FALSEtoken ;
/* 54 */ boolexpr: CONSTANT LPAREN exprlist RPAREN ;
/* 55 */ boolexpr: relation ;
/* 56 */ boolexpr: boolexpr AND boolexpr ;
/* 57 */ boolexpr: boolexpr OR boolexpr ;
/* 58 */ boolexpr: boolexpr IMPLIES boolexpr ;
/* 59 */ boolexpr: NOT boolexpr ;
/* 60 */ boolexpr: NOT error { STOP("Faulty Boolean expression"); } ;
/* 61 */ boolexpr: LPAREN boolexpr RPAREN ;
/* 62 */ boolexpr: LPAREN boolexpr error { STOP("')' expected"); } ;
/* 63 */ boolexpr: error { STOP("Faulty Boolean expression"); } ;
/* 64 */ assertion: LBRACE boolexpr RBRACE ;
/* 65 */ assertion: LBRACE RBRACE ;
/* 66 */ assertion: LBRACE boolexpr error { STOP("Closing '}' expected"); } ;
/* 67 */ assertion: error { STOP("Assertion expected"); } ;
/* 68 */ relation: expression EQ expression ;
/* 69 */ relation: expression NE expression ;
/* 70 */ relation: expression LE expression ;
/* 71 */ relation: expression GE expression ;
/* 72 */ relation: expression GT expression ;
/* 73 */ relation: expression LT expression ;
/* 74 */ relation: expression error { STOP("Relational operator expected"); } ;
/* 75 */ optargs: LPAREN exprlist RPAREN ;
/* 76 */ optargs: %empty ;
/* 77 */ exprlist: expression ;
/* 78 */ exprlist: exprlist COMMA expression ;

%%

namespace {

int kchklex(KCHKSTYPE* value, kora::checker::Scanner& scanner) {
    kora::checker::Token t = scanner.next();
    *value = scanner.lastMatchStart();
    return static_cast<int>(t);
}

} // namespace

namespace kora::checker {

ParseEnd parseTokens(Scanner& scanner, ParseOutcome& outcome) {
    switch (kchkparse(scanner, outcome)) {
    case 0: return ParseEnd::Accepted;
    case 2: return ParseEnd::StackFull;
    default: return ParseEnd::Stopped;
    }
}

} // namespace kora::checker
